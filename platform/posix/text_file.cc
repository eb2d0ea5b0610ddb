// Texts on POSIX: opened for reading under the rule for other users'
// links, read with pread or mapped with mmap.
#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/posix_files.h"
#include "platform/posix/system_calls.h"
#include "platform/text_file.h"

namespace {

// Opened without blocking: a FIFO must not hang the run, nor a device.
constexpr int ReadingFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// Opens the text, following a link, but one another user made only to a
// file of that user's own. The link looked at must be the one followed
// (EAGAIN otherwise). -1 with *why otherwise.
int OpenFollowingOwnLinks(int base, const char* name, Failure* why) {
  int fd = openat(base, name, ReadingFlags | O_NOFOLLOW);
  if (fd >= 0) return fd;
  if (errno != ELOOP) {
    *why = FromErrno();
    return -1;
  }
  struct stat link, again, file;
  if (fstatat(base, name, &link, AT_SYMLINK_NOFOLLOW) != 0) {
    *why = FromErrno();
    return -1;
  }
  fd = openat(base, name, ReadingFlags);
  if (fd < 0) {
    *why = FromErrno();
    return -1;
  }
  bool same = fstatat(base, name, &again, AT_SYMLINK_NOFOLLOW) == 0 && SameLink(again, link);
  bool theirs = link.st_uid == RunningUser() || (fstat(fd, &file) == 0 && file.st_uid == link.st_uid);
  if (!same || !theirs) {
    close(fd);
    *why = !same ? Failure::System(EAGAIN) : Failure::Refused(Failure::kLinkOfAnotherUser);
    return -1;
  }
  return fd;
}

// Views past this size are read once, front to back: the system is told
// so. Smaller ones gain nothing from the extra call.
constexpr size_t SequentialHintBytes = 1 << 20;

}  // namespace

bool OpenText(const Directory& directory, const char* name, TextFile* text, Failure* why) {
  *text = TextFile();
  int fd = OpenFollowingOwnLinks(BaseOf(directory), name, why);
  if (fd < 0) return false;
  text->handle = fd;
  struct stat info;
  if (posixSystemCalls.sizeDescriptor(fd, &info) != 0) {
    *why = FromErrno();
    return false;
  }
  text->facts = FactsOf(info);
  return true;
}

bool TextSizeNow(const TextFile& text, uint64_t* size, Failure* why) {
  struct stat info;
  if (posixSystemCalls.sizeDescriptor(static_cast<int>(text.handle), &info) != 0) {
    *why = FromErrno();
    return false;
  }
  *size = static_cast<uint64_t>(info.st_size);
  return true;
}

bool ReadText(const TextFile& text, void* bytes, size_t length, size_t* read, Failure* why) {
  return ReadFromStart(static_cast<int>(text.handle), bytes, length, read, why);
}

const unsigned char* MapTextView(TextFile& text, uint64_t offset, size_t length, Failure* why) {
  if (text.facts.kind != FileKind::kRegular) {
    *why = Failure::System(ENODEV);  // what mmap itself says of a pipe, socket or device
    return nullptr;
  }
  if (length == 0) {
    *why = Failure::System(ENODATA);  // nothing to map; Windows refuses it too
    return nullptr;
  }
  void* view = posixSystemCalls.mapView(nullptr, length, PROT_READ, MAP_SHARED, static_cast<int>(text.handle),
                                        static_cast<long long>(offset));
  if (view == MAP_FAILED) {
    *why = FromErrno();
    return nullptr;
  }
  if (length >= SequentialHintBytes) posix_madvise(view, length, POSIX_MADV_SEQUENTIAL);
  return static_cast<const unsigned char*>(view);
}

size_t ViewPageBytes() {
  static const long page = sysconf(_SC_PAGESIZE);  // from what the system gave the program at its start
  return page > 0 ? static_cast<size_t>(page) : 0;
}

bool UnmapTextView(const unsigned char* view, size_t length, Failure* why) {
  if (munmap(const_cast<unsigned char*>(view), length) != 0) {
    *why = FromErrno();
    return false;
  }
  return true;
}

bool CloseText(TextFile& text, Failure* why) {
  if (text.handle == NoHandle) return true;
  int fd = static_cast<int>(text.handle);
  text.handle = NoHandle;
  // The descriptor is gone whatever close says; EINTR is no failure.
  if (posixSystemCalls.closeDescriptor(fd) != 0 && errno != EINTR) {
    *why = FromErrno();
    return false;
  }
  return true;
}
