// The real system calls behind the table tests can swap.
#include "platform/posix/system_calls.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// Offsets past 2 GiB need all 64 bits, on 32-bit systems too.
static_assert(sizeof(off_t) >= 8, "build with _FILE_OFFSET_BITS=64");

namespace {
void* MapView(void* at, size_t bytes, int protection, int flags, int fd, long long offset) {
  return mmap(at, bytes, protection, flags, fd, static_cast<off_t>(offset));
}

int TakeSpace(int fd, int mode, off_t offset, off_t length) {
#ifdef __linux__
  return fallocate(fd, mode, offset, length);
#else
  (void)fd;
  (void)mode;
  (void)offset;
  (void)length;
  errno = ENOSYS;
  return -1;
#endif
}
}  // namespace

PosixSystemCalls posixSystemCalls = {close, fstat, MapView, unlinkat, pwrite, TakeSpace};
