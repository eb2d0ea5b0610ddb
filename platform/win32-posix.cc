// POSIX implementations of the Win32 stand-ins declared in win32-posix.h.
#include "platform/platform.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#ifdef __linux__
#include <sys/xattr.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/wildcard.h"

// Offsets past 2 GiB need all 64 bits, on 32-bit systems too.
static_assert(sizeof(off_t) >= 8, "build with _FILE_OFFSET_BITS=64");

namespace {
void* MapView(void* at, size_t bytes, int protection, int flags, int fd, long long offset) {
  return mmap(at, bytes, protection, flags, fd, static_cast<off_t>(offset));
}
}  // namespace

PosixSystemCalls posixSystemCalls = {close, fstat, fstat, MapView, unlinkat};

namespace {

// Every handle points at one of these.
struct Object {
  enum Kind { kFile, kMapping, kSearch };
  explicit Object(Kind k) : kind(k) {}

  Kind kind;
  int fd = -1;                     // file
  int holders = 1;                 // file: its handle and the mappings made of it
  uint64_t position = 0;           // file: where the next read or write goes
  bool statKnown = false;          // file: `status` holds what fstat said
  struct stat status;              // file: type, identity and rights do not change
  uint64_t reserved = 0;           // file: the bytes ReserveSpace took, past its end too
  Object* file = nullptr;          // mapping: the file it maps
  std::string directory;           // search: the directory part, ending in '/' or empty
  int directoryFd = -1;            // search: that directory, held open
  std::vector<std::string> names;  // search: the matches, in byte order
  std::vector<unsigned char> types;  // search: each match's d_type
  size_t next = 0;                 // search: index of the next match to hand out
};

DWORD lastError = 0;
std::map<const void*, size_t> viewLengths;  // live views and their lengths, for munmap

// Keeps errno as the caller had it, whatever the system calls in between do:
// the Win32 calls leave it be, and the C runtime's errno is no business of theirs.
class KeepErrno {
 public:
  KeepErrno() : saved_(errno) {}
  ~KeepErrno() { errno = saved_; }

 private:
  int saved_;
};

// The user running the program, asked once: it does not change.
uid_t Self() {
  static const uid_t self = geteuid();
  return self;
}

// Whether two looks at a name found the same link, not renamed away and
// back meanwhile (which changes its time of change).
bool SameLink(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_uid == b.st_uid &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The process's umask (reading it means setting it).
mode_t CurrentUmask() {
  mode_t current = umask(022);
  umask(current);
  return current;
}

// Takes away the file's access ACL, where the system has them: the rights
// then say all of who may read it.
void RemoveAccessAcl(int fd) {
#ifdef __linux__
  fremovexattr(fd, "system.posix_acl_access");
#else
  (void)fd;
#endif
}

// The file's access ACL as the system stores it, in *acl: empty where it
// has none, or the system or its file system has no ACLs. False when it
// cannot be read.
bool ReadAccessAcl(int fd, std::string* acl) {
  acl->clear();
#ifdef __linux__
  for (int tries = 0; tries < 3; ++tries) {
    ssize_t size = fgetxattr(fd, "system.posix_acl_access", nullptr, 0);
    if (size < 0) return errno == ENODATA || errno == ENOTSUP;
    acl->resize(static_cast<size_t>(size));
    ssize_t got = fgetxattr(fd, "system.posix_acl_access", &(*acl)[0], acl->size());
    if (got >= 0) {
      acl->resize(static_cast<size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;  // else it grew meanwhile
  }
  return false;
#else
  (void)fd;
  return true;
#endif
}

// Whether reads and writes of the file go to its `position` by themselves,
// without moving the descriptor's offset, which spares a seek: so for a
// regular file, once known to be one.
bool Positional(const Object& file) { return file.statKnown && S_ISREG(file.status.st_mode); }

// Records errno as the last error, for a call about to fail.
void RecordErrno() { lastError = static_cast<DWORD>(errno); }

Object* AsObject(HANDLE handle, Object::Kind kind) {
  Object* object = static_cast<Object*>(handle);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || object->kind != kind) {
    lastError = EBADF;
    return nullptr;
  }
  return object;
}

// What fstat says of the file, asked once: its type and identity stay as
// they are while it is open (its rights are read once, when a new file is
// made from them). `look` asks again, with that call (for the size).
const struct stat* Status(Object* file, int (*look)(int, struct stat*) = nullptr) {
  if (look != nullptr || !file->statKnown) {
    struct stat looked;
    if ((look ? look : posixSystemCalls.statDescriptor)(file->fd, &looked) != 0) {
      RecordErrno();  // what was known of the file stays known
      return nullptr;
    }
    file->status = looked;
    file->statKnown = true;
  }
  return &file->status;
}

// Gives back the space taken for a file past where it ends, when it holds
// more blocks than `blocksBefore`: a document cut short keeps no more of
// the disk than it holds, and a file that took nothing is not touched (the
// cut would mark it changed and clear its set-id bits). (Some file systems
// give the space back for a hole punched there; ext4 does not, but does at
// a cut to the size the file has. Where neither works, it stays taken.)
void GiveBackPastEnd(int fd, uint64_t reserved, blkcnt_t blocksBefore) {
#ifdef __linux__
  struct stat now;
  if (fstat(fd, &now) == 0 && static_cast<uint64_t>(now.st_size) < reserved && now.st_blocks > blocksBefore) {
    fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, now.st_size,
              static_cast<off_t>(reserved) - now.st_size);
    int cut = ftruncate(fd, now.st_size);
    (void)cut;
  }
#else
  (void)fd;
  (void)reserved;
  (void)blocksBefore;
#endif
}

// Drops one holder of the file; the last one closes it. False, with the
// reason recorded, when the close failed (the descriptor is gone all the same).
bool Release(Object* file) {
  if (--file->holders > 0) return true;
  if (file->reserved > 0) GiveBackPastEnd(file->fd, file->reserved, 0);
  int result = posixSystemCalls.closeDescriptor(file->fd);
  int reason = errno;
  delete file;
  if (result != 0 && reason != EINTR) {
    lastError = static_cast<DWORD>(reason);
    return false;
  }
  return true;
}

// The search still open that listed a directory last: the names it hands
// out are opened in that directory, held open, and not wherever its path
// leads by then, which another user may have given to another directory.
const Object* listed = nullptr;

// Where a path is opened from: the listed directory for a name in it,
// else the path as it stands.
struct Place {
  int base;
  const char* path;
};

Place Resolve(const char* path) {
  if (listed != nullptr) {
    const std::string& prefix = listed->directory;
    if (strncmp(path, prefix.c_str(), prefix.size()) == 0 && path[prefix.size()] != '\0' &&
        strchr(path + prefix.size(), '/') == nullptr) {
      return {listed->directoryFd, path + prefix.size()};
    }
  }
  return {AT_FDCWD, path};
}

void FillFindData(const Object& search, WIN32_FIND_DATAA* data) {
  const std::string& name = search.names[search.next];
  // The listing's own type where it gives one; a link is followed.
  unsigned char type = search.types[search.next];
  bool directory = type == DT_DIR;
  struct stat info;
  if (type == DT_UNKNOWN || type == DT_LNK) {
    directory = fstatat(search.directoryFd, name.c_str(), &info, 0) == 0 && S_ISDIR(info.st_mode);
  }
  data->dwFileAttributes = directory ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
  memcpy(data->cFileName, name.c_str(), name.size() + 1);
}

}  // namespace

HANDLE FindFirstFileA(const char* fileName, WIN32_FIND_DATAA* data) {
  KeepErrno keep;
  const char* slash = strrchr(fileName, '/');
  const char* namePattern = slash ? slash + 1 : fileName;
  std::string directory(fileName, namePattern - fileName);
  int held = open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int listing = held >= 0 ? fcntl(held, F_DUPFD_CLOEXEC, 0) : -1;
  DIR* dir = listing >= 0 ? fdopendir(listing) : nullptr;
  if (dir == nullptr) {
    RecordErrno();
    if (listing >= 0) close(listing);
    if (held >= 0) close(held);
    return INVALID_HANDLE_VALUE;
  }
  Object* search = new Object(Object::kSearch);
  search->directory = directory;
  search->directoryFd = held;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) break;
    // A name that cannot be handed out whole is not handed out at all.
    if (strlen(entry->d_name) < MAX_PATH && WildcardMatch(namePattern, entry->d_name)) {
      search->names.push_back(entry->d_name);
      search->types.push_back(entry->d_type);
    }
  }
  if (errno != 0) {  // the listing broke off
    RecordErrno();
    closedir(dir);
    close(held);
    delete search;
    return INVALID_HANDLE_VALUE;
  }
  closedir(dir);
  if (search->names.empty()) {
    close(held);
    delete search;
    lastError = ENOENT;
    return INVALID_HANDLE_VALUE;
  }
  std::vector<size_t> order(search->names.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return search->names[a] < search->names[b]; });
  std::vector<std::string> names;
  std::vector<unsigned char> types;
  for (size_t i : order) {
    names.push_back(search->names[i]);
    types.push_back(search->types[i]);
  }
  search->names.swap(names);
  search->types.swap(types);
  FillFindData(*search, data);
  listed = search;
  return search;
}

BOOL FindNextFileA(HANDLE handle, WIN32_FIND_DATAA* data) {
  KeepErrno keep;
  Object* search = AsObject(handle, Object::kSearch);
  if (search == nullptr) return 0;
  if (search->next + 1 >= search->names.size()) {
    lastError = ENOENT;
    return 0;
  }
  ++search->next;
  FillFindData(*search, data);
  return 1;
}

BOOL FindClose(HANDLE handle) {
  Object* search = AsObject(handle, Object::kSearch);
  if (search == nullptr) return 0;
  if (listed == search) listed = nullptr;
  close(search->directoryFd);
  delete search;
  return 1;
}

// Where the link at `path` (from `base`) leads, as the path to look at
// next: its target, taken from the link's own directory when it is
// relative. The link read must be the one looked at (`seen`): its name may
// have been given to another link meanwhile, and an owner's link renamed
// away and back again changes its time of change. False with the reason in
// errno.
bool ReadLink(int base, const std::string& path, const struct stat& seen, std::string* next) {
  std::vector<char> target(static_cast<size_t>(seen.st_size > 0 ? seen.st_size : 255) + 2);
  ssize_t length = readlinkat(base, path.c_str(), target.data(), target.size());
  if (length < 0) return false;
  struct stat again;
  if (static_cast<size_t>(length) >= target.size() || length == 0 ||
      fstatat(base, path.c_str(), &again, AT_SYMLINK_NOFOLLOW) != 0 || !SameLink(again, seen)) {
    errno = EAGAIN;
    return false;
  }
  std::string to(target.data(), static_cast<size_t>(length));
  size_t slash = path.rfind('/');
  *next = (to[0] == '/' || slash == std::string::npos) ? to : path.substr(0, slash + 1) + to;
  return true;
}

// The most links followed to one file, as the system's own limit has it.
constexpr int MostLinks = 40;

// Opens an existing file for writing. A symbolic link is followed only
// when it is the running user's own, and only to a file that is there:
// what another user left at a name must not decide where the text goes.
// A FIFO is opened for writing alone: one without a reader then fails
// (ENXIO) instead of swallowing what is written, and a reader waiting for
// a writer is not woken for nothing; one of another user's is opened only
// when `readers` (null: nobody) lets everyone read the text. Each name is
// looked at first, so the file opened must be the one looked at (EAGAIN
// when another took its name meanwhile); what fstat says of it is left in
// *opened. -1 with the reason in *code otherwise.
int OpenExistingForWriting(Place at, int flags, const struct stat* readers, struct stat* opened,
                           DWORD* code) {
  std::string path = at.path;
  struct stat named;
  for (int links = 0;; ++links) {
    if (fstatat(at.base, path.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
      *code = links > 0 && errno == ENOENT ? ErrorLinkToNothing : static_cast<DWORD>(errno);
      return -1;
    }
    if (!S_ISLNK(named.st_mode)) break;
    if (named.st_uid != Self()) {
      *code = ErrorLinkOfAnotherUser;
      return -1;
    }
    if (links == MostLinks || !ReadLink(at.base, path, named, &path)) {
      *code = links == MostLinks ? ELOOP : static_cast<DWORD>(errno);
      return -1;
    }
  }
  if (S_ISFIFO(named.st_mode)) {
    if (named.st_uid != Self() && (readers == nullptr || !(readers->st_mode & S_IROTH))) {
      *code = ErrorPipeOfAnotherUser;
      return -1;
    }
    flags = (flags & ~O_RDWR) | O_WRONLY;
  }
  int fd = openat(at.base, path.c_str(), flags | O_NOFOLLOW);
  if (fd < 0) {
    *code = errno == ELOOP ? EAGAIN : static_cast<DWORD>(errno);  // a link put there meanwhile
    return -1;
  }
  if (fstat(fd, opened) != 0 || opened->st_dev != named.st_dev || opened->st_ino != named.st_ino) {
    close(fd);
    *code = EAGAIN;
    return -1;
  }
  return fd;
}

// Opens an existing file for reading. A link is followed, but one that
// another user made only to a file of that user's own: a text the link's
// maker could not read must not be read for them into a document they
// can. The link looked at must be the one followed (EAGAIN otherwise).
// -1 with the reason in *code otherwise.
int OpenForReading(Place at, int flags, DWORD* code) {
  int fd = openat(at.base, at.path, flags | O_NOFOLLOW);
  if (fd >= 0 || errno != ELOOP) {
    *code = fd >= 0 ? NO_ERROR : static_cast<DWORD>(errno);
    return fd;
  }
  struct stat link, again, file;
  if (fstatat(at.base, at.path, &link, AT_SYMLINK_NOFOLLOW) != 0) {
    *code = static_cast<DWORD>(errno);
    return -1;
  }
  fd = openat(at.base, at.path, flags);
  if (fd < 0) {
    *code = static_cast<DWORD>(errno);
    return -1;
  }
  bool same = fstatat(at.base, at.path, &again, AT_SYMLINK_NOFOLLOW) == 0 && SameLink(again, link);
  bool theirs = link.st_uid == Self() || (fstat(fd, &file) == 0 && file.st_uid == link.st_uid);
  if (!same || !theirs) {
    close(fd);
    *code = !same ? EAGAIN : ErrorLinkOfAnotherUser;
    return -1;
  }
  return fd;
}

// The rights a new file is made with first: where its group may read what
// others may not, none for the group, until the group is the text's (see
// SetRights): a file takes the group of its directory or of its maker, and
// in between, a member of that group must not open it. Its access ACL,
// which a directory's default one gives it, is masked by these bits too.
mode_t FirstRights(mode_t rights) { return (rights & 0040) && !(rights & 0004) ? rights & ~0070 : rights; }

// Gives the new file open as `fd` (made with FirstRights(mode), what
// fstat said in *info) the rights `mode` less the umask, and the group of
// the text it took them from, `model`, so that it has no readers the text
// lacks: where the group cannot be set, no group bits at all. An access
// ACL another user's default one gave it goes too, where not everyone may
// read the text.
void SetRights(int fd, const struct stat& model, mode_t mode, struct stat* info) {
  if (!(model.st_mode & S_IROTH)) RemoveAccessAcl(fd);
  mode_t rights = FirstRights(mode) == mode ? info->st_mode & 07777 : mode & ~CurrentUmask();
  bool grouped = info->st_gid == model.st_gid || (rights & 0070) == 0;
  if (!grouped && fchown(fd, static_cast<uid_t>(-1), model.st_gid) == 0) {
    info->st_gid = model.st_gid;
    grouped = true;
  }
  mode_t wanted = grouped ? rights : rights & ~0070;
  if (wanted != (info->st_mode & 07777) && fchmod(fd, wanted) == 0) {
    info->st_mode = (info->st_mode & ~07777) | wanted;
  }
}

// An access ACL of the text says who may read it beyond its rights (a user
// it names may be refused what others are given): its new document, open
// as `fd` with the rights SetRights gave it (in *info), gets the same ACL,
// narrowed to those rights. Where the text's ACL cannot be read or given,
// the document is its owner's alone.
void GiveAccessAcl(int text, int fd, struct stat* info) {
  std::string acl;
  bool read = ReadAccessAcl(text, &acl);
  if (read && acl.empty()) return;
  mode_t rights = info->st_mode & 07777;
#ifdef __linux__
  struct stat given;
  if (read && fsetxattr(fd, "system.posix_acl_access", acl.data(), acl.size(), 0) == 0 && fstat(fd, &given) == 0) {
    mode_t narrowed = given.st_mode & rights & 07777;
    if (narrowed == (given.st_mode & 07777) || fchmod(fd, narrowed) == 0) {
      info->st_mode = (given.st_mode & ~07777) | narrowed;
      return;
    }
  }
#endif
  RemoveAccessAcl(fd);
  if (fchmod(fd, rights & 0700) == 0) info->st_mode = (info->st_mode & ~07777) | (rights & 0700);
}

HANDLE CreateFileA(const char* fileName, DWORD access, DWORD, void*, DWORD disposition, DWORD,
                   HANDLE templateFile) {
  KeepErrno keep;
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  bool writes = (access & GENERIC_WRITE) != 0;
  if (access == 0) {
#ifdef O_PATH
    flags = O_CLOEXEC | O_PATH;
#endif
  } else if (writes) {
    flags |= (access & GENERIC_READ) ? O_RDWR : O_WRONLY;
  }
  mode_t mode = 0666;
  const struct stat* model = nullptr;
  int text = -1;
  if (templateFile != nullptr) {
    Object* object = AsObject(templateFile, Object::kFile);
    model = object != nullptr ? Status(object) : nullptr;
    text = object != nullptr ? object->fd : -1;
    // Its owner may always write it: a read-only text's document is
    // still one a re-run replaces.
    mode = model != nullptr ? (model->st_mode & 0666) | S_IWUSR : 0600;
  }
  Place at = Resolve(fileName);
  struct stat info;
  bool statKnown = false;
  int fd = -1;
  bool existed = false;
  DWORD code = NO_ERROR;
  if (writes && (disposition == OPEN_ALWAYS || disposition == CREATE_NEW)) {
    // Created only where nothing is, so that the caller learns which it
    // was; a link is never created through, even one to nothing.
    fd = openat(at.base, at.path, flags | O_CREAT | O_EXCL | O_NOFOLLOW, model ? FirstRights(mode) : mode);
    if (fd >= 0 && model != nullptr && fstat(fd, &info) == 0) {
      statKnown = true;
      SetRights(fd, *model, mode, &info);
      GiveAccessAcl(text, fd, &info);
    } else if (fd < 0 && errno == EEXIST && disposition == OPEN_ALWAYS) {
      fd = OpenExistingForWriting(at, flags, model, &info, &code);
      statKnown = fd >= 0;
      existed = fd >= 0;
    } else if (fd < 0) {
      code = static_cast<DWORD>(errno);
    }
  } else if (writes) {
    fd = OpenExistingForWriting(at, flags, model, &info, &code);
    statKnown = fd >= 0;
  } else if (access == 0) {
    fd = openat(at.base, at.path, flags);
    if (fd < 0) code = static_cast<DWORD>(errno);
  } else {
    fd = OpenForReading(at, flags, &code);
  }
  if (fd < 0) {
    lastError = code;
    return INVALID_HANDLE_VALUE;
  }
  if (disposition == OPEN_ALWAYS) lastError = existed ? ERROR_ALREADY_EXISTS : NO_ERROR;
  Object* file = new Object(Object::kFile);
  file->fd = fd;
  file->statKnown = statKnown;
  if (statKnown) file->status = info;
  return file;
}

DWORD GetFileSize(HANDLE handle, DWORD* sizeHigh) {
  KeepErrno keep;
  Object* file = AsObject(handle, Object::kFile);
  if (file == nullptr) return INVALID_FILE_SIZE;
  const struct stat* info = Status(file, posixSystemCalls.sizeDescriptor);  // the size now
  if (info == nullptr) return INVALID_FILE_SIZE;
  if (!S_ISREG(info->st_mode)) {
    lastError = ENODEV;  // a pipe, socket or device has no size to map
    return INVALID_FILE_SIZE;
  }
  uint64_t size = static_cast<uint64_t>(info->st_size);
  if (sizeHigh != nullptr) *sizeHigh = static_cast<DWORD>(size >> 32);
  return static_cast<DWORD>(size);
}

BOOL GetFileInformationByHandle(HANDLE handle, BY_HANDLE_FILE_INFORMATION* info) {
  KeepErrno keep;
  Object* file = AsObject(handle, Object::kFile);
  const struct stat* status = file != nullptr ? Status(file) : nullptr;
  if (status == nullptr) return 0;
  uint64_t device = static_cast<uint64_t>(status->st_dev);
  uint64_t inode = static_cast<uint64_t>(status->st_ino);
  info->dwVolumeSerialNumber = static_cast<DWORD>(device ^ (device >> 32));
  info->nFileIndexHigh = static_cast<DWORD>(inode >> 32);
  info->nFileIndexLow = static_cast<DWORD>(inode);
  return 1;
}

namespace {

// Whether `user` belongs to `group`, by the user database: its own group
// or one it is a member of. No entry: it belongs to none.
bool InGroup(uid_t user, gid_t group) {
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return false;
  }
  if (entry.pw_gid == group) return true;
  std::vector<gid_t> groups(64);
  for (;;) {
    int count = static_cast<int>(groups.size());
    if (getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) >= 0) {
      groups.resize(static_cast<size_t>(count));
      return std::find(groups.begin(), groups.end(), group) != groups.end();
    }
    if (static_cast<size_t>(count) <= groups.size()) return false;
    groups.resize(static_cast<size_t>(count));
  }
}

// Whether `user` may read a file of these rights, as the system decides:
// by the owner's bits for its owner, the group's for a member, the
// others' for the rest; root reads everything.
bool MayRead(uid_t user, const struct stat& file) {
  if (user == 0) return true;
  if (user == file.st_uid) return (file.st_mode & S_IRUSR) != 0;
  if (InGroup(user, file.st_gid)) return (file.st_mode & S_IRGRP) != 0;
  return (file.st_mode & S_IROTH) != 0;
}

// Whether the file has an access ACL, which gives more than its rights say.
bool HasAccessAcl(int fd) {
#ifdef __linux__
  return fgetxattr(fd, "system.posix_acl_access", nullptr, 0) > 0;
#else
  (void)fd;
  return false;
#endif
}

}  // namespace

// Declared in platform.h; here for the look at each file kept above.
bool KeepsPrivate(HANDLE documentHandle, HANDLE inputHandle, bool* renew) {
  KeepErrno keep;
  *renew = false;
  Object* document = AsObject(documentHandle, Object::kFile);
  Object* input = AsObject(inputHandle, Object::kFile);
  const struct stat* documentInfo = document != nullptr ? Status(document) : nullptr;
  const struct stat* inputInfo = input != nullptr ? Status(input) : nullptr;
  if (documentInfo == nullptr || inputInfo == nullptr) return false;
  // A document another user owns is that user's to read: only one who may
  // read the text too. The running user has just read it.
  if (documentInfo->st_uid != Self() && !MayRead(documentInfo->st_uid, *inputInfo)) {
    lastError = EPERM;
    return false;
  }
  mode_t mode = documentInfo->st_mode & 07777;
  mode_t text = inputInfo->st_mode;
  // Readers it has that the text has not may hold it open already, and
  // would read on whatever its rights become: it is made anew instead.
  // Those of a text with an access ACL are the ACL's: a document of ours
  // with the same one, and the same group, has no others (another user's
  // has its owner, whom the ACL may refuse).
  std::string textAcl, documentAcl;
  bool textAclRead = ReadAccessAcl(input->fd, &textAcl);
  if (!textAclRead || !textAcl.empty()) {
    bool same = textAclRead && documentInfo->st_uid == Self() && documentInfo->st_gid == inputInfo->st_gid &&
                ReadAccessAcl(document->fd, &documentAcl) && documentAcl == textAcl;
    if (!same) {
      *renew = true;
      return true;
    }
  } else if (!(text & S_IROTH)) {
    bool sameGroup = documentInfo->st_gid == inputInfo->st_gid;
    if ((mode & S_IROTH) || ((mode & S_IRGRP) && (!sameGroup || !(text & S_IRGRP))) ||
        HasAccessAcl(document->fd)) {
      *renew = true;
      return true;
    }
  }
  // Otherwise only what others may write is taken away, in place; its
  // group is the text's, or has no rights.
  mode_t narrowed = mode & ~(0066 & ~text);
  if ((narrowed & 0060) != 0 && documentInfo->st_gid != inputInfo->st_gid) {
    if (fchown(document->fd, static_cast<uid_t>(-1), inputInfo->st_gid) == 0) {
      document->status.st_gid = inputInfo->st_gid;
      // The system may clear the set-id bits on a change of group.
      if (fstat(document->fd, &document->status) == 0) mode = document->status.st_mode & 07777;
    } else {
      narrowed &= 07707;
    }
  }
  narrowed &= mode;
  if (narrowed == mode) return true;
  // Only what others may write is left to take away: a document of
  // another user's keeps it where only its owner may change it.
  if (fchmod(document->fd, narrowed) != 0) return true;
  document->status.st_mode = (document->status.st_mode & ~07777) | narrowed;
  return true;
}

namespace {

// Whether a file of `size` bytes stays within the size the program may
// write (ulimit -f), which a write past it fails with (EFBIG, as SIGXFSZ
// is ignored): the limit is looked at first, as the disk's room is, so
// that no earlier document is given up for a document that cannot be
// written. Sets EFBIG when it does not.
bool WithinSizeLimit(uint64_t size) {
  // Asked each time: another program may change it meanwhile (prlimit).
  struct rlimit fileSize;
  rlim_t limit = getrlimit(RLIMIT_FSIZE, &fileSize) == 0 ? fileSize.rlim_cur : RLIM_INFINITY;
  if (limit == RLIM_INFINITY || size <= static_cast<uint64_t>(limit)) return true;
  lastError = EFBIG;
  return false;
}

}  // namespace

// Declared in platform.h, beside KeepsPrivate.
bool SecureSpace(HANDLE documentHandle, const char*, uint64_t size, bool emptied) {
  KeepErrno keep;
  if (!WithinSizeLimit(size)) return false;
  Object* document = AsObject(documentHandle, Object::kFile);
  const struct stat* info = document != nullptr ? Status(document) : nullptr;
  struct statvfs disk;
  if (info == nullptr || fstatvfs(document->fd, &disk) != 0) return true;
  uint64_t unit = disk.f_frsize != 0 ? disk.f_frsize : disk.f_bsize;
  if (unit == 0) return true;
  // Root may use the blocks kept back from other users.
  uint64_t free = static_cast<uint64_t>(Self() == 0 ? disk.f_bfree : disk.f_bavail) * unit;
  uint64_t freed = emptied ? static_cast<uint64_t>(info->st_blocks) * 512 : 0;
  uint64_t needed = (size + unit - 1) / unit * unit;
  if (needed <= free + freed) return true;
  lastError = ENOSPC;
  return false;
}

bool ReserveSpace(HANDLE documentHandle, uint64_t size) {
  KeepErrno keep;
#ifdef __linux__
  Object* document = AsObject(documentHandle, Object::kFile);
  if (document == nullptr || size == 0) return true;
  if (!WithinSizeLimit(size)) return false;
  struct stat before;
  if (fstat(document->fd, &before) != 0) before.st_blocks = 0;
  if (fallocate(document->fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) {
    if (size > document->reserved) document->reserved = size;
    return true;
  }
  if (errno != ENOSPC) return true;  // not a file system that takes space first
  // What was taken past the file's end before the disk ran out goes back:
  // a full disk must not lose more to a document that was not written.
  GiveBackPastEnd(document->fd, size, before.st_blocks);
  lastError = ENOSPC;
  return false;
#else
  (void)documentHandle;
  (void)size;
  return true;
#endif
}

bool CanReserveSpace() {
#ifdef __linux__
  return true;
#else
  return false;
#endif
}

DWORD GetFileType(HANDLE handle) {
  KeepErrno keep;
  Object* file = AsObject(handle, Object::kFile);
  const struct stat* info = file != nullptr ? Status(file) : nullptr;
  if (info == nullptr) return FILE_TYPE_UNKNOWN;
  // A disk holds data as a file does: it is looked at like one.
  if (S_ISREG(info->st_mode) || S_ISDIR(info->st_mode) || S_ISBLK(info->st_mode)) {
    return FILE_TYPE_DISK;
  }
  if (S_ISCHR(info->st_mode)) return FILE_TYPE_CHAR;
  if (S_ISFIFO(info->st_mode) || S_ISSOCK(info->st_mode)) return FILE_TYPE_PIPE;
  lastError = ENODEV;
  return FILE_TYPE_UNKNOWN;
}

BOOL ReadFile(HANDLE handle, void* bytes, DWORD length, DWORD* read, void*) {
  KeepErrno keep;
  *read = 0;
  Object* file = AsObject(handle, Object::kFile);
  if (file == nullptr) return 0;
  char* next = static_cast<char*>(bytes);
  bool positional = Positional(*file);
  while (*read < length) {
    ssize_t count = positional ? pread(file->fd, next + *read, length - *read, static_cast<off_t>(file->position))
                               : ::read(file->fd, next + *read, length - *read);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      RecordErrno();
      return 0;
    }
    if (count == 0) break;
    *read += static_cast<DWORD>(count);
    file->position += static_cast<uint64_t>(count);
  }
  return 1;
}

DWORD SetFilePointer(HANDLE handle, LONG distanceLow, LONG* distanceHigh, DWORD method) {
  KeepErrno keep;
  Object* file = AsObject(handle, Object::kFile);
  if (file == nullptr) return INVALID_SET_FILE_POINTER;
  if (method != FILE_BEGIN) {
    lastError = EINVAL;
    return INVALID_SET_FILE_POINTER;
  }
  int64_t offset = distanceHigh != nullptr
                       ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                                              static_cast<uint32_t>(distanceLow))
                       : distanceLow;
  if (offset < 0) {
    lastError = EINVAL;
    return INVALID_SET_FILE_POINTER;
  }
  if (!Positional(*file) && lseek(file->fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
    RecordErrno();
    return INVALID_SET_FILE_POINTER;
  }
  file->position = static_cast<uint64_t>(offset);
  if (distanceHigh != nullptr) *distanceHigh = static_cast<LONG>(file->position >> 32);
  return static_cast<DWORD>(file->position);
}

BOOL SetEndOfFile(HANDLE handle) {
  KeepErrno keep;
  Object* file = AsObject(handle, Object::kFile);
  if (file == nullptr) return 0;
  if (ftruncate(file->fd, static_cast<off_t>(file->position)) != 0) {
    RecordErrno();
    return 0;
  }
  return 1;
}

HANDLE CreateFileMappingA(HANDLE handle, void*, DWORD, DWORD, DWORD, const char*) {
  KeepErrno keep;
  Object* file = AsObject(handle, Object::kFile);
  const struct stat* info = file != nullptr ? Status(file) : nullptr;
  if (info == nullptr) return nullptr;
  if (!S_ISREG(info->st_mode)) {
    lastError = ENODEV;  // what mmap itself says of a pipe, socket or device
    return nullptr;
  }
  if (info->st_size == 0) {
    lastError = ENODATA;  // nothing to map; Windows refuses it too
    return nullptr;
  }
  // The mapping lives on after the file handle is closed, as on Windows: it
  // holds the file open.
  Object* mapping = new Object(Object::kMapping);
  mapping->file = file;
  ++file->holders;
  return mapping;
}

// Views past this size are read once, front to back: the system is told
// so. Smaller ones gain nothing from the extra call.
constexpr size_t SequentialHintBytes = 1 << 20;

void* MapViewOfFile(HANDLE handle, DWORD, DWORD offsetHigh, DWORD offsetLow, size_t bytes) {
  KeepErrno keep;
  Object* mapping = AsObject(handle, Object::kMapping);
  if (mapping == nullptr) return nullptr;
  int fd = mapping->file->fd;
  uint64_t offset = (static_cast<uint64_t>(offsetHigh) << 32) | offsetLow;
  if (bytes == 0) {
    struct stat info;
    if (posixSystemCalls.statDescriptor(fd, &info) != 0) {
      RecordErrno();
      return nullptr;
    }
    if (static_cast<uint64_t>(info.st_size) <= offset) {
      lastError = EINVAL;
      return nullptr;
    }
    bytes = static_cast<size_t>(static_cast<uint64_t>(info.st_size) - offset);
  }
  void* view = posixSystemCalls.mapView(nullptr, bytes, PROT_READ, MAP_SHARED, fd, static_cast<long long>(offset));
  if (view == MAP_FAILED) {
    RecordErrno();
    return nullptr;
  }
  if (bytes >= SequentialHintBytes) posix_madvise(view, bytes, POSIX_MADV_SEQUENTIAL);
  viewLengths[view] = bytes;
  return view;
}

BOOL UnmapViewOfFile(const void* view) {
  KeepErrno keep;
  auto found = viewLengths.find(view);
  if (found == viewLengths.end()) {
    lastError = EINVAL;
    return 0;
  }
  if (munmap(const_cast<void*>(view), found->second) != 0) {
    RecordErrno();
    return 0;
  }
  viewLengths.erase(found);
  return 1;
}

BOOL CloseHandle(HANDLE handle) {
  KeepErrno keep;
  Object* object = static_cast<Object*>(handle);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || object->kind == Object::kSearch) {
    lastError = EBADF;
    return 0;
  }
  Object* file = object->kind == Object::kMapping ? object->file : object;
  if (object->kind == Object::kMapping) delete object;
  return Release(file) ? 1 : 0;
}

BOOL WriteFile(HANDLE handle, const void* bytes, DWORD length, DWORD* written, void*) {
  KeepErrno keep;
  // A write to a FIFO whose reader has gone fails (EPIPE), as it does on
  // Windows, instead of ending the run: SIGPIPE is ignored from the first
  // write on.
  // So is SIGXFSZ: a write past the size the program may write (ulimit
  // -f) fails (EFBIG) and the run goes on, instead of ending it midway.
  static bool signalsIgnored = false;
  if (!signalsIgnored) {
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    signalsIgnored = true;
  }
  *written = 0;
  Object* file = AsObject(handle, Object::kFile);
  if (file == nullptr) return 0;
  const char* next = static_cast<const char*>(bytes);
  bool positional = Positional(*file);
  while (*written < length) {
    ssize_t count = positional ? pwrite(file->fd, next + *written, length - *written,
                                        static_cast<off_t>(file->position))
                               : write(file->fd, next + *written, length - *written);
    // Interrupted: given up when the program is to stop (see
    // CatchInterrupts), else tried again.
    if (count < 0 && errno == EINTR && Interruption() == 0) continue;
    // Opened without blocking, since a FIFO or a device must not hang the
    // open; the writing waits for a reader, as writing to any file does,
    // but for another user's FIFO, whose reader may never read: the run
    // must go on.
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && file->statKnown &&
        S_ISFIFO(file->status.st_mode) && file->status.st_uid != Self()) {
      struct pollfd writable = {file->fd, POLLOUT, 0};
      int ready = poll(&writable, 1, StalledPipeSeconds * 1000);
      if (ready > 0 || (ready < 0 && errno == EINTR && Interruption() == 0)) continue;
      lastError = ready == 0 ? ErrorPipeStalled : static_cast<DWORD>(errno);
      return 0;
    }
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      int flags = fcntl(file->fd, F_GETFL);
      if (flags >= 0 && (flags & O_NONBLOCK) && fcntl(file->fd, F_SETFL, flags & ~O_NONBLOCK) == 0) {
        continue;
      }
    }
    if (count <= 0) {
      if (count == 0) errno = EIO;
      RecordErrno();
      return 0;
    }
    *written += static_cast<DWORD>(count);
    file->position += static_cast<uint64_t>(count);
  }
  return 1;
}

BOOL MoveFileExA(const char* existing, const char* replaced, DWORD) {
  KeepErrno keep;
  Place from = Resolve(existing);
  Place to = Resolve(replaced);
  if (renameat(from.base, from.path, to.base, to.path) != 0) {
    RecordErrno();
    return 0;
  }
  return 1;
}

BOOL DeleteFileA(const char* fileName) {
  KeepErrno keep;
  Place at = Resolve(fileName);
  if (posixSystemCalls.removeName(at.base, at.path, 0) != 0) {
    RecordErrno();
    return 0;
  }
  return 1;
}

DWORD GetLastError() { return lastError; }

void SetLastError(DWORD code) { lastError = code; }

DWORD FormatMessageA(DWORD flags, const void*, DWORD messageId, DWORD, char* buffer, DWORD,
                     void*) {
  KeepErrno keep;
  constexpr DWORD kHandled =
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  if ((flags & kHandled) != kHandled || messageId == 0) {
    lastError = EINVAL;
    return 0;
  }
  // errno numbers are small; a larger code is none of the system's, but for
  // the layer's own.
  std::string own;
  switch (messageId) {
    case ErrorLinkOfAnotherUser: own = "a link made by another user"; break;
    case ErrorLinkToNothing: own = "a link to nothing"; break;
    case ErrorPipeOfAnotherUser: own = "a pipe of another user, and not everyone may read the text"; break;
    case ErrorPipeStalled:
      own = "its reader, another user, has taken nothing for " + std::to_string(StalledPipeSeconds) + " seconds";
      break;
    default:
      if (messageId > 0xFFFF) {
        lastError = EINVAL;
        return 0;
      }
  }
  const char* description = own.empty() ? strerror(static_cast<int>(messageId)) : own.c_str();
  size_t length = strlen(description);
  char* text = static_cast<char*>(malloc(length + 2));
  if (text == nullptr) {
    lastError = ENOMEM;
    return 0;
  }
  memcpy(text, description, length);
  text[length] = '\n';
  text[length + 1] = '\0';
  *reinterpret_cast<char**>(buffer) = text;
  return static_cast<DWORD>(length + 1);
}

HLOCAL LocalFree(HLOCAL memory) {
  free(memory);
  return nullptr;
}
