// The system calls that tests must be able to make fail, as rare file
// systems and other programs make them (see tests/failing_calls.h): the
// real ones unless a test swaps them.
#ifndef SCRIVEL_PLATFORM_POSIX_SYSTEM_CALLS_H_
#define SCRIVEL_PLATFORM_POSIX_SYSTEM_CALLS_H_

#include <stddef.h>
#include <sys/types.h>

struct stat;

struct PosixSystemCalls {
  int (*closeDescriptor)(int fd);
  int (*sizeDescriptor)(int fd, struct stat* info);  // the look at a text's size now
  void* (*mapView)(void* at, size_t bytes, int protection, int flags, int fd, long long offset);  // mmap
  int (*removeName)(int directory, const char* path, int flags);  // unlinkat
  ssize_t (*writeAt)(int fd, const void* bytes, size_t length, off_t offset);  // pwrite: a document's bytes
  int (*takeSpace)(int fd, int mode, off_t offset, off_t length);  // fallocate (ENOSYS where there is none)
};
extern PosixSystemCalls posixSystemCalls;

#endif  // SCRIVEL_PLATFORM_POSIX_SYSTEM_CALLS_H_
