// Memory whose last byte is followed by a page that cannot be touched, so
// that code reading or writing one byte too far faults in the test.
#ifndef SCRIVEL_TESTS_GUARDED_MEMORY_H_
#define SCRIVEL_TESTS_GUARDED_MEMORY_H_

#include <stddef.h>

class GuardedMemory {
 public:
  explicit GuardedMemory(size_t size);  // guarded-memory-posix.cc / -win32.cc
  ~GuardedMemory();
  GuardedMemory(const GuardedMemory&) = delete;
  GuardedMemory& operator=(const GuardedMemory&) = delete;

  // `size` bytes, right before the guard page.
  unsigned char* bytes() const { return bytes_; }

 private:
  void* block_;
  size_t blockSize_;
  unsigned char* bytes_;
};

#endif  // SCRIVEL_TESTS_GUARDED_MEMORY_H_
