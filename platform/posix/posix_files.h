// What the POSIX implementation's files share: what a stat says as
// scrivel's FileFacts, the user running the program, errno as a Failure.
#ifndef SCRIVEL_PLATFORM_POSIX_POSIX_FILES_H_
#define SCRIVEL_PLATFORM_POSIX_POSIX_FILES_H_

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/failure.h"
#include "platform/files.h"

// The user running the program, asked once: it does not change.
inline uid_t RunningUser() {
  static const uid_t self = geteuid();
  return self;
}

inline FileKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISDIR(mode)) return FileKind::kDirectory;
  if (S_ISBLK(mode)) return FileKind::kDisk;
  if (S_ISFIFO(mode) || S_ISSOCK(mode)) return FileKind::kPipe;
  if (S_ISCHR(mode)) return FileKind::kDevice;
  return FileKind::kOther;
}

inline FileFacts FactsOf(const struct stat& info) {
  FileFacts facts;
  facts.kind = KindOfMode(info.st_mode);
  facts.size = S_ISREG(info.st_mode) ? static_cast<uint64_t>(info.st_size) : 0;
  facts.diskBytes = static_cast<uint64_t>(info.st_blocks) * 512;
  facts.identity = {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
  facts.links = static_cast<uint32_t>(info.st_nlink);
  facts.owner = static_cast<uint32_t>(info.st_uid);
  facts.group = static_cast<uint32_t>(info.st_gid);
  facts.rights = static_cast<uint32_t>(info.st_mode & 07777);
  return facts;
}

// The failure errno tells of.
inline Failure FromErrno() { return Failure::System(static_cast<uint32_t>(errno)); }

// Whether two looks at a name found the same link, not renamed away and
// back meanwhile (which changes its time of change).
inline bool SameLink(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_uid == b.st_uid &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Reads up to `length` bytes of the file from its start, as many as there
// are: *read is less only at the end of the file. False with *why.
inline bool ReadFromStart(int fd, void* bytes, size_t length, size_t* read, Failure* why) {
  *read = 0;
  char* next = static_cast<char*>(bytes);
  while (*read < length) {
    ssize_t count = pread(fd, next + *read, length - *read, static_cast<off_t>(*read));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      *why = FromErrno();
      return false;
    }
    if (count == 0) break;
    *read += static_cast<size_t>(count);
  }
  return true;
}

// The directory to open names of `directory` from.
inline int BaseOf(const Directory& directory) {
  return directory.Handle() == NoHandle ? AT_FDCWD : static_cast<int>(directory.Handle());
}

#endif  // SCRIVEL_PLATFORM_POSIX_POSIX_FILES_H_
