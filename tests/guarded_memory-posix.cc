// Memory with a page that faults right after it, on POSIX.
#include <sys/mman.h>
#include <unistd.h>

#include <stdlib.h>

#include "tests/guarded_memory.h"

// Maps whole pages, closes the last to access and ends the bytes against it; the destructor unmaps
// them all.
GuardedMemory::GuardedMemory(size_t size) {
  size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  size_t pages = (size + page - 1) / page + 1;
  blockSize_ = pages * page;
  block_ = mmap(nullptr, blockSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block_ == MAP_FAILED) abort();
  char* guard = static_cast<char*>(block_) + blockSize_ - page;
  if (mprotect(guard, page, PROT_NONE) != 0) abort();
  // Slack stays in front: 100 bytes with 4096-byte pages start at 3996, so bytes_ may be
  // unaligned.
  bytes_ = reinterpret_cast<unsigned char*>(guard) - size;
}

GuardedMemory::~GuardedMemory() { munmap(block_, blockSize_); }
