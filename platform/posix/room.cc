// A document's room on POSIX: the disk's free space and the size the
// program may write, looked at first; space taken before it is written,
// and what of it was not filled given back.
#include <errno.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/document_file.h"
#include "platform/posix/document_rules.h"
#include "platform/posix/posix_files.h"
#include "platform/posix/system_calls.h"

namespace {

// Whether a file of `size` bytes stays within the size the program may
// write (ulimit -f), which a write past it fails with (EFBIG, as SIGXFSZ
// is ignored): the limit is looked at first, as the disk's room is, so
// that no earlier document is given up for a document that cannot be
// written. *why EFBIG when it does not.
bool WithinSizeLimit(uint64_t size, Failure* why) {
  // Asked each time: another program may change it meanwhile (prlimit).
  struct rlimit fileSize;
  rlim_t limit = getrlimit(RLIMIT_FSIZE, &fileSize) == 0 ? fileSize.rlim_cur : RLIM_INFINITY;
  if (limit == RLIM_INFINITY || size <= static_cast<uint64_t>(limit)) return true;
  *why = Failure::System(EFBIG);
  return false;
}

}  // namespace

// Some file systems give the space back for a hole punched past the end;
// ext4 does not, but does at a cut to the size the file has. Where neither
// works, it stays taken. A file that took nothing is not touched: the cut
// would mark it changed and clear its set-id bits.
void GiveBackPastEnd(int fd, uint64_t reserved, blkcnt_t blocksBefore) {
#ifdef __linux__
  struct stat now;
  if (fstat(fd, &now) == 0 && static_cast<uint64_t>(now.st_size) < reserved && now.st_blocks > blocksBefore) {
    fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, now.st_size, static_cast<off_t>(reserved) - now.st_size);
    int cut = ftruncate(fd, now.st_size);
    (void)cut;
  }
#else
  (void)fd;
  (void)reserved;
  (void)blocksBefore;
#endif
}

bool LookForRoom(const DocumentFile& file, uint64_t size, bool earlierFreed, Failure* why) {
  if (!WithinSizeLimit(size, why)) return false;
  struct statvfs disk;
  if (fstatvfs(static_cast<int>(file.handle), &disk) != 0) return true;
  uint64_t unit = disk.f_frsize != 0 ? disk.f_frsize : disk.f_bsize;
  if (unit == 0) return true;
  // What is free to users: what is free to root alone may be free to no
  // one (ext4 keeps clusters back from root too), and an earlier document
  // is not to be given up on a guess.
  uint64_t free = static_cast<uint64_t>(disk.f_bavail) * unit;
  uint64_t freed = earlierFreed ? file.facts.diskBytes : 0;
  uint64_t needed = (size + unit - 1) / unit * unit;
  if (needed <= free + freed) return true;
  *why = Failure::System(ENOSPC);
  return false;
}

bool TakeRoom(DocumentFile& file, uint64_t size, Failure* why) {
#ifdef __linux__
  if (!WithinSizeLimit(size, why)) return false;
  if (size <= file.facts.diskBytes || size <= file.reserved) return true;  // it holds that much already
  int fd = static_cast<int>(file.handle);
  // Past what it took before: a document taking its room as it grows asks
  // again and again.
  off_t from = static_cast<off_t>(file.reserved);
  if (posixSystemCalls.takeSpace(fd, FALLOC_FL_KEEP_SIZE, from, static_cast<off_t>(size) - from) == 0) {
    file.reserved = size;
    return true;
  }
  if (errno == ENOSPC) {
    // What was taken past the file's end before the disk ran out goes back:
    // a full disk must not lose more to a document that was not written.
    GiveBackPastEnd(fd, size, static_cast<blkcnt_t>(file.facts.diskBytes / 512));
    file.reserved = 0;  // (all of it past the end went back)
    *why = Failure::System(ENOSPC);
    return false;
  }
  // A file system that takes no space first.
#endif
  return LookForRoom(file, size, file.place == DocumentPlace::kFound, why);
}

bool CanTakeRoom() {
#ifdef __linux__
  return true;
#else
  return false;
#endif
}
