// Documents on POSIX: opened under the rules for links and FIFOs, made
// anew beside an earlier one, written, put in place or removed (see
// document_rules.h).
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/document_file.h"
#include "platform/interrupts.h"
#include "platform/posix/document_rules.h"
#include "platform/posix/posix_files.h"
#include "platform/posix/system_calls.h"

namespace {

// Opened without blocking, whatever kind of file the name is: a FIFO or a
// device must not hang the open.
constexpr int WritingFlags = O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// The most links followed to one file, as the system's own limit has it.
constexpr int MostLinks = 40;

#ifdef O_PATH
constexpr int LookingFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#else
constexpr int LookingFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#endif

// Where the link `name` in `directory` leads: its target. The link read
// must be the one looked at (`seen`): its name may have been given to
// another link meanwhile, and an owner's link renamed away and back again
// changes its time of change. False with the reason in errno.
bool ReadLink(int directory, const std::string& name, const struct stat& seen, std::string* target) {
  std::vector<char> bytes(static_cast<size_t>(seen.st_size > 0 ? seen.st_size : 255) + 2);
  ssize_t length = readlinkat(directory, name.c_str(), bytes.data(), bytes.size());
  if (length < 0) return false;
  struct stat again;
  if (static_cast<size_t>(length) >= bytes.size() || length == 0 ||
      fstatat(directory, name.c_str(), &again, AT_SYMLINK_NOFOLLOW) != 0 || !SameLink(again, seen)) {
    errno = EAGAIN;
    return false;
  }
  target->assign(bytes.data(), static_cast<size_t>(length));
  return true;
}

// A walk along a path one name at a time, so that every link on the way
// is looked at before it is followed: the directory the next name is in,
// held open (or the one the walk started from), and the names still to go.
class Walk {
 public:
  Walk(int base, const std::string& path) : directory_(base), rest_(path) {}
  ~Walk() { Leave(); }
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;

  int Directory() const { return directory_; }
  bool Done() const { return rest_.empty(); }

  // The next name, taken off the rest; "." for an empty one.
  std::string Next() {
    size_t slash = rest_.find('/');
    std::string name = rest_.substr(0, slash);
    rest_ = slash == std::string::npos ? "" : rest_.substr(slash + 1);
    while (!rest_.empty() && rest_[0] == '/') rest_.erase(0, 1);
    return name.empty() ? "." : name;
  }

  // Goes on from the target of a link just taken off, instead of it: from
  // the root for an absolute one, else from the link's own directory.
  bool Follow(const std::string& target) {
    rest_ = rest_.empty() ? target : target + "/" + rest_;
    if (target[0] != '/') return true;
    while (!rest_.empty() && rest_[0] == '/') rest_.erase(0, 1);
    return Enter(open("/", LookingFlags));
  }

  // Goes into the directory `name`, which must be the one looked at.
  bool Into(const std::string& name, const struct stat& seen) {
    int next = openat(directory_, name.c_str(), LookingFlags);
    struct stat info;
    if (next >= 0 && (fstat(next, &info) != 0 || info.st_dev != seen.st_dev || info.st_ino != seen.st_ino)) {
      close(next);
      errno = EAGAIN;
      next = -1;
    }
    return Enter(next);
  }

  // Goes on from where the link `name`, just taken off and looked at
  // (`seen`), leads, by the rule for links: one the running user made, or,
  // `onTheWay` to a directory, one the owner of the directory it is in made
  // too, as the system's own protected_symlinks rule has it. False with
  // *why: refused, too many links, or the link changed meanwhile.
  bool FollowLink(const std::string& name, const struct stat& seen, bool onTheWay, Failure* why) {
    uid_t owner = RunningUser();
    if (seen.st_uid != RunningUser() && !(onTheWay && Owner(&owner) && seen.st_uid == owner)) {
      *why = Failure::Refused(Failure::kLinkOfAnotherUser);
      return false;
    }
    std::string target;
    if (++links_ > MostLinks || !ReadLink(directory_, name, seen, &target) || !Follow(target)) {
      *why = links_ > MostLinks ? Failure::System(ELOOP) : FromErrno();
      return false;
    }
    return true;
  }

  // How many links the walk has followed.
  int Links() const { return links_; }

  // The owner of the directory the next name is in.
  bool Owner(uid_t* owner) const {
    struct stat info;
    if (fstat(directory_, &info) != 0) return false;
    *owner = info.st_uid;
    return true;
  }

 private:
  bool Enter(int next) {
    if (next < 0) return false;
    Leave();
    directory_ = next;
    owned_ = true;
    return true;
  }
  void Leave() {
    if (owned_) close(directory_);
    owned_ = false;
  }

  int directory_;
  bool owned_ = false;
  std::string rest_;
  int links_ = 0;
};

}  // namespace

int OpenDirectoryOnWay(const std::string& path, Failure* why) {
  int start = open(".", LookingFlags);
  if (start < 0) {
    *why = FromErrno();
    return -1;
  }
  int fd = -1;
  {
    Walk walk(start, "");
    bool on = walk.Follow(path.empty() ? "." : path);
    if (!on) *why = FromErrno();
    while (on && !walk.Done()) {
      std::string next = walk.Next();
      struct stat named;
      if (fstatat(walk.Directory(), next.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
        *why = FromErrno();
        on = false;
      } else if (S_ISLNK(named.st_mode)) {
        on = walk.FollowLink(next, named, true, why);
      } else if (!S_ISDIR(named.st_mode)) {
        *why = Failure::System(ENOTDIR);
        on = false;
      } else if (!(on = walk.Into(next, named))) {
        *why = FromErrno();
      }
    }
    if (on && (fd = openat(walk.Directory(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) < 0) *why = FromErrno();
  }
  close(start);
  return fd;
}

namespace {

// Opens the file found at `name` for writing, by the rules for links and
// FIFOs (see document_rules.h): the name and every name on the way to
// where a link leads is looked at before it is opened or followed, and
// what is opened must be what was looked at (EAGAIN when another took its
// name meanwhile); what fstat says of it is left in *opened. -1 with *why
// otherwise.
int OpenFound(int base, const char* name, const TextFile& text, struct stat* opened, Failure* why) {
  Walk walk(base, name);
  struct stat named;
  std::string last;
  for (;;) {
    std::string next = walk.Next();
    bool atEnd = walk.Done();
    if (fstatat(walk.Directory(), next.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
      *why = walk.Links() > 0 && errno == ENOENT ? Failure::Refused(Failure::kLinkToNothing) : FromErrno();
      return -1;
    }
    if (S_ISLNK(named.st_mode)) {
      // The file a link names must be one the running user chose.
      if (!walk.FollowLink(next, named, !atEnd, why)) return -1;
      continue;
    }
    if (atEnd) {
      last = next;
      break;
    }
    if (!walk.Into(next, named)) {
      *why = FromErrno();
      return -1;
    }
  }
  int flags = WritingFlags;
  if (S_ISFIFO(named.st_mode)) {
    if (named.st_uid != RunningUser() && !MayRead(named.st_uid, text)) {
      *why = Failure::Refused(Failure::kPipeOfAnotherUser);
      return -1;
    }
    flags = (flags & ~O_RDWR) | O_WRONLY;  // without a reader: ENXIO
  }
  int fd = openat(walk.Directory(), last.c_str(), flags | O_NOFOLLOW);
  if (fd < 0) {
    *why = errno == ELOOP ? Failure::System(EAGAIN) : FromErrno();  // a link put there meanwhile
    return -1;
  }
  if (fstat(fd, opened) != 0 || opened->st_dev != named.st_dev || opened->st_ino != named.st_ino) {
    close(fd);
    *why = Failure::System(EAGAIN);
    return -1;
  }
  return fd;
}

// Makes a new file `name` from `base`, only where nothing is (EEXIST
// otherwise; a link is never created through, even one to nothing), with
// the readers of a new document of the text. -1 with *why otherwise.
int MakeFile(int base, const char* name, const TextFile& text, struct stat* made, Failure* why) {
  int fd = openat(base, name, WritingFlags | O_CREAT | O_EXCL | O_NOFOLLOW, FirstRights(text.facts));
  if (fd < 0) {
    *why = FromErrno();
    return -1;
  }
  if (fstat(fd, made) != 0) {
    *why = FromErrno();
    close(fd);
    posixSystemCalls.removeName(base, name, 0);
    return -1;
  }
  GiveReaders(fd, text, made);
  return fd;
}

}  // namespace

bool OpenDocumentFile(const Directory& directory, const char* name, const TextFile& text, DocumentFile* file,
                      Failure* why) {
  *file = DocumentFile();
  file->directory = &directory;
  file->name = name;
  int base = BaseOf(directory);
  struct stat info;
  int fd = MakeFile(base, name, text, &info, why);
  if (fd >= 0) {
    file->place = DocumentPlace::kMade;
  } else if (why->code == EEXIST) {
    fd = OpenFound(base, name, text, &info, why);
    if (fd < 0) return false;
    file->place = DocumentPlace::kFound;
  } else {
    return false;
  }
  file->handle = fd;
  file->facts = FactsOf(info);
  if (file->facts.kind == FileKind::kOther) {  // nothing a document can go into
    Failure ignored;
    CloseDocumentFile(*file, &ignored);
    if (file->place == DocumentPlace::kMade) RemoveMadeFile(*file, &ignored);
    *why = Failure::System(ENODEV);
    return false;
  }
  return true;
}

bool NameLeadsTo(const Directory& directory, const char* name, const FileIdentity& identity) {
  struct stat info;
  return fstatat(BaseOf(directory), name, &info, 0) == 0 &&
         FactsOf(info).identity == identity;
}

bool ReadDocumentStart(DocumentFile& file, char* bytes, size_t length, size_t* read, Failure* why) {
  return ReadFromStart(static_cast<int>(file.handle), bytes, length, read, why);
}

bool MakeDocumentAnew(DocumentFile& file, const TextFile& text, Failure* why) {
  int base = BaseOf(*file.directory);
  struct stat made;
  int fd = -1;
#ifdef O_TMPFILE
  // A file with no name until it is whole: a run cut off leaves nothing of
  // it behind. (A file system without such files says so; one made by name
  // stands in.)
  fd = openat(base, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, FirstRights(text.facts));
  if (fd >= 0 && fstat(fd, &made) != 0) {
    *why = FromErrno();
    close(fd);
    return false;
  }
  if (fd >= 0) GiveReaders(fd, text, &made);
  if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    *why = FromErrno();
    return false;
  }
#endif
  std::string name;
  for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
    name = NewTemporaryName();
    if (PathTooLong(file.directory->Path().size() + name.size())) {
      *why = Failure::System(ENAMETOOLONG);
      return false;
    }
    fd = MakeFile(base, name.c_str(), text, &made, why);
    if (fd < 0 && why->code != EEXIST) return false;
  }
  if (fd < 0) return false;
  // The document is that file from now on, by its identity too.
  close(static_cast<int>(file.handle));
  file.handle = fd;
  file.facts = FactsOf(made);
  file.place = DocumentPlace::kAnew;
  file.temporary = name;
  return true;
}

bool NameDocumentAnew(DocumentFile& file, Failure* why) {
  if (file.place != DocumentPlace::kAnew || !file.temporary.empty()) return true;
  int base = BaseOf(*file.directory);
  int fd = static_cast<int>(file.handle);
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string name = NewTemporaryName();
    // By its descriptor where the user may (root), else through /proc.
    int linked = linkat(fd, "", base, name.c_str(), AT_EMPTY_PATH);
    if (linked != 0 && errno != EEXIST) {
      std::string self = "/proc/self/fd/" + std::to_string(fd);
      linked = linkat(AT_FDCWD, self.c_str(), base, name.c_str(), AT_SYMLINK_FOLLOW);
    }
    if (linked == 0) {
      file.temporary = name;
      return true;
    }
    if (errno != EEXIST) break;
  }
  *why = FromErrno();
  return false;
}

bool SeekDocumentFile(DocumentFile& file, uint64_t offset, Failure*) {
  file.position = offset;  // a regular file is written at its position without seeking
  return true;
}

bool CutDocumentFile(DocumentFile& file, uint64_t end, Failure* why) {
  int fd = static_cast<int>(file.handle);
  struct stat info;
  if (fstat(fd, &info) != 0 || (static_cast<uint64_t>(info.st_size) > end && ftruncate(fd, static_cast<off_t>(end)) != 0)) {
    *why = FromErrno();
    return false;
  }
  return true;
}

bool WriteDocumentFile(DocumentFile& file, const char* bytes, size_t length, size_t* written, Failure* why) {
  // A write to a FIFO whose reader has gone fails (EPIPE) instead of ending
  // the run, and one past the size the program may write (ulimit -f) fails
  // (EFBIG): for the programs that do not catch interrupts too.
  static bool signalsIgnored = false;
  if (!signalsIgnored) {
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    signalsIgnored = true;
  }
  *written = 0;
  int fd = static_cast<int>(file.handle);
  // A regular file is written at its position without seeking.
  bool positional = file.facts.kind == FileKind::kRegular;
  bool othersPipe = file.facts.kind == FileKind::kPipe && file.facts.owner != RunningUser();
  while (*written < length) {
    ssize_t count = positional ? posixSystemCalls.writeAt(fd, bytes + *written, length - *written,
                                                          static_cast<off_t>(file.position))
                               : write(fd, bytes + *written, length - *written);
    // Interrupted: given up when the program is to stop, else tried again.
    if (count < 0 && errno == EINTR && Interruption() == 0) continue;
    // Opened without blocking; the writing waits for a reader, as writing
    // to any file does, but for another user's FIFO, whose reader may
    // never read: the run must go on.
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && othersPipe) {
      struct pollfd writable = {fd, POLLOUT, 0};
      int ready = poll(&writable, 1, StalledPipeSeconds * 1000);
      if (ready > 0 || (ready < 0 && errno == EINTR && Interruption() == 0)) continue;
      *why = ready == 0 ? Failure::Refused(Failure::kPipeStalled) : FromErrno();
      return false;
    }
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      int flags = fcntl(fd, F_GETFL);
      if (flags >= 0 && (flags & O_NONBLOCK) && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) continue;
    }
    if (count <= 0) {
      *why = Failure::System(count == 0 ? EIO : static_cast<uint32_t>(errno));
      return false;
    }
    *written += static_cast<size_t>(count);
    file.position += static_cast<uint64_t>(count);
  }
  return true;
}

bool CloseDocumentFile(DocumentFile& file, Failure* why) {
  if (file.handle == NoHandle) return true;
  int fd = static_cast<int>(file.handle);
  file.handle = NoHandle;
  if (file.reserved > 0) GiveBackPastEnd(fd, file.reserved, 0);
  // The descriptor is gone whatever close says; EINTR is no failure.
  if (posixSystemCalls.closeDescriptor(fd) != 0 && errno != EINTR) {
    *why = FromErrno();
    return false;
  }
  return true;
}

bool PutInPlace(DocumentFile& file, Failure* why) {
  int base = BaseOf(*file.directory);
  if (renameat(base, file.temporary.c_str(), base, file.name.c_str()) != 0) {
    *why = FromErrno();
    posixSystemCalls.removeName(base, file.temporary.c_str(), 0);
    return false;
  }
  return true;
}

bool RemoveMadeFile(DocumentFile& file, Failure* why) {
  *why = Failure::System(0);
  int base = BaseOf(*file.directory);
  const std::string& name = file.place == DocumentPlace::kAnew ? file.temporary : file.name;
  if (name.empty()) return true;  // a file with no name, gone as it was closed
  // Removed only while its name still leads to the file this run made.
  if (file.place == DocumentPlace::kMade && !NameLeadsTo(*file.directory, name.c_str(), file.facts.identity)) {
    return false;
  }
  if (posixSystemCalls.removeName(base, name.c_str(), 0) != 0) {
    *why = FromErrno();
    return false;
  }
  return true;
}
