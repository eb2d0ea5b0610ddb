// What the system tells of an open file, and the directory names are found
// and opened in: shared by texts (text_file.h) and documents
// (document_file.h).
#ifndef SCRIVEL_PLATFORM_FILES_H_
#define SCRIVEL_PLATFORM_FILES_H_

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "platform/failure.h"

// An open file or directory as the system has it, as a number: a
// descriptor on POSIX, a handle on Windows.
using SystemHandle = intptr_t;
constexpr SystemHandle NoHandle = -1;

enum class FileKind : uint8_t {
  kRegular,
  kDirectory,
  kDisk,    // a block device: holds data as a file does, but is no file
  kPipe,    // a FIFO or a socket
  kDevice,  // a character device
  kOther,
};

// The same for every name of one file, and for no other file.
struct FileIdentity {
  uint64_t volume;
  uint64_t index;
};
inline bool operator==(const FileIdentity& a, const FileIdentity& b) {
  return a.volume == b.volume && a.index == b.index;
}
inline bool operator<(const FileIdentity& a, const FileIdentity& b) {
  return a.volume != b.volume ? a.volume < b.volume : a.index < b.index;
}

// What the system said of a file when it was opened. Its kind and
// identity do not change while it is open; its size may.
struct FileFacts {
  FileKind kind = FileKind::kOther;
  uint64_t size = 0;
  uint64_t diskBytes = 0;  // what it takes on its disk
  FileIdentity identity = {0, 0};
  uint32_t links = 1;  // the names it has
  // Who may read it (POSIX: its owner's and group's ids and its mode's
  // permission bits; Windows leaves rights to the directory: 0).
  uint32_t owner = 0, group = 0, rights = 0;
};

// A directory held open while the names found in it are converted: a name
// is opened, made and replaced there, and not wherever the directory's
// path leads by then, which another user may have given to another
// directory meanwhile. (Windows: its full path, which it keeps from being
// renamed while files in it are open.)
class Directory {
 public:
  Directory() = default;
  ~Directory();  // Close()
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;

  // Opens the directory named by the first `length` bytes of `path`: a
  // pattern's or a path's directory part, ending in a separator; the
  // current directory when `length` is 0. False with *why: a directory
  // that is not there (ENOENT, ENOTDIR; Windows: not found) among others.
  bool Open(const char* path, size_t length, Failure* why);
  void Close();

  // The directory part as given, which names found in it are shown after.
  const std::string& Path() const { return path_; }
  SystemHandle Handle() const { return handle_; }
  // What the system's calls reach its names by, as they are (Windows: the
  // full path of the directory part, ending in a separator, in the long
  // form, \\?\C:\...\, which takes a name of any length and spelling as
  // it is; POSIX: empty, names are reached from Handle()).
  const std::string& SystemPath() const { return systemPath_; }

 private:
  std::string path_;
  std::string systemPath_;
  SystemHandle handle_ = NoHandle;
};

// The most bytes a path may take, its terminator included, where scrivel
// holds to a limit: the system's path limit on POSIX. 0 on Windows, where
// it holds to none: the long form reaches paths of any length, and a name
// past what the system takes fails with the system's own reason.
extern const size_t PathBytes;

// Whether a path of `length` bytes, its terminator left out, is past
// PathBytes (never where that is 0).
inline bool PathTooLong(size_t length) { return PathBytes != 0 && length >= PathBytes; }

// Length of the directory part of `path`: everything up to and including
// its last directory separator (and a leading drive, where the system has
// drives); 0 when the path names an entry of the current directory.
size_t DirectoryPartLength(const char* path);

// Whether two names are the same name to the system: byte for byte on
// POSIX, without regard to case on Windows (as NTFS compares them).
bool SameName(const char* first, const char* second);

#endif  // SCRIVEL_PLATFORM_FILES_H_
