// The real system calls behind the table tests can swap.
#include "platform/posix/system_calls.h"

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
}  // namespace

PosixSystemCalls posixSystemCalls = {close, fstat, MapView, unlinkat, pwrite};
