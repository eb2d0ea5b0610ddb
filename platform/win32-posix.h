// Stand-ins for the Win32 operations scrivel calls, for systems without them.
// Each gives its caller what scrivel relies on of the real operation and no
// more. Shared rules:
//  - A failing call records its reason for GetLastError; the codes are errno
//    numbers. errno itself is left as the caller had it.
//  - Paths are byte strings; '/' is the only directory separator.
//  - Opening never blocks, whatever kind of file a path names; writing waits
//    as it does to an ordinary file.
#ifndef SCRIVEL_PLATFORM_WIN32_POSIX_H_
#define SCRIVEL_PLATFORM_WIN32_POSIX_H_

#include <errno.h>
#include <stddef.h>
#include <stdint.h>

typedef uint32_t DWORD;
typedef int BOOL;
typedef int32_t LONG;
typedef void* HANDLE;
typedef void* HLOCAL;

#define MAX_PATH 260
constexpr DWORD NO_ERROR = 0;
constexpr DWORD ERROR_ALREADY_EXISTS = EEXIST;
constexpr DWORD ERROR_FILE_EXISTS = EEXIST;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = ENAMETOOLONG;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))

constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000;
constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD FILE_SHARE_READ = 1;
constexpr DWORD FILE_SHARE_WRITE = 2;
constexpr DWORD FILE_SHARE_DELETE = 4;
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
constexpr DWORD FILE_TYPE_UNKNOWN = 0;
constexpr DWORD FILE_TYPE_DISK = 1;
constexpr DWORD FILE_TYPE_CHAR = 2;
constexpr DWORD FILE_TYPE_PIPE = 3;
constexpr DWORD PAGE_READONLY = 2;
constexpr DWORD FILE_MAP_READ = 4;
constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x100;
constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x200;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x1000;
constexpr DWORD LANG_NEUTRAL = 0;
constexpr DWORD SUBLANG_DEFAULT = 1;
constexpr DWORD MAKELANGID(DWORD primary, DWORD sub) { return (sub << 10) | primary; }

// Of the real record, the two fields scrivel reads.
struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;  // FILE_ATTRIBUTE_DIRECTORY for a directory or a link to one
  char cFileName[MAX_PATH];
};

// Of the real record, the fields that identify a file.
struct BY_HANDLE_FILE_INFORMATION {
  DWORD dwVolumeSerialNumber;
  DWORD nFileIndexHigh;
  DWORD nFileIndexLow;
};

// Lists the directory named by the part of `fileName` up to its last '/' (the
// current directory when it has none) once, keeping the entries whose names
// match the last component (see WildcardMatch), "." and ".." included, in
// byte order. Fills `data` with the first and returns the search, or
// INVALID_HANDLE_VALUE: ENOENT when nothing matches, else why the directory
// could not be listed (ENOENT and ENOTDIR again for a missing one).
HANDLE FindFirstFileA(const char* fileName, WIN32_FIND_DATAA* data);
// Fills `data` with the next match; 0 (ENOENT) when there is none.
BOOL FindNextFileA(HANDLE search, WIN32_FIND_DATAA* data);
BOOL FindClose(HANDLE search);

// Opens `fileName`. `access` 0 opens only to ask who the file is (no read
// permission needed); GENERIC_READ opens for reading; GENERIC_WRITE for
// writing. `disposition` is OPEN_EXISTING, CREATE_NEW (for writing: only
// where nothing is, EEXIST otherwise), or OPEN_ALWAYS (open, or create when
// absent: the last error is then ERROR_ALREADY_EXISTS for a file that was
// there, NO_ERROR for a new one). A new file takes the read and write bits
// of `templateFile` where one is given, and its owner's write bit (0600
// when they cannot be read), all of them otherwise, less the umask, and the template's group (no
// group bits where that group cannot be given); where not everyone may
// read the template, no access ACL either; where the template has an
// access ACL, that one, narrowed to those bits (or, where it cannot be
// given, none, and only the owner's bits). Until its group is the
// template's, its group may read nothing. For writing, a symbolic link is
// followed only when it belongs to the user running the program
// (ErrorLinkOfAnotherUser), and only to a file that is there
// (ErrorLinkToNothing): nothing is ever created through one. For reading,
// a link another user made is followed only to a file of that user's
// (ErrorLinkOfAnotherUser). A FIFO is opened for writing alone, so that one
// without a reader fails; one that belongs to another user only when
// everyone may read the template (ErrorPipeOfAnotherUser). A name the last
// search still open handed out is opened in the directory it listed, as it
// was then. Sharing, security and flags are accepted and ignored; views are
// always mapped for sequential reading. INVALID_HANDLE_VALUE on failure.
HANDLE CreateFileA(const char* fileName, DWORD access, DWORD share, void* security,
                   DWORD disposition, DWORD flags, HANDLE templateFile);
// The low half of the file's size; the high half goes to *sizeHigh.
// INVALID_FILE_SIZE on failure (anything but a regular file fails, ENODEV),
// with the reason for GetLastError (which a caller cleared beforehand tells
// apart from a size whose low half is that).
DWORD GetFileSize(HANDLE file, DWORD* sizeHigh);
BOOL GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION* info);
// FILE_TYPE_DISK for a regular file, a directory or a disk,
// FILE_TYPE_CHAR for another device, FILE_TYPE_PIPE for a FIFO or a socket; FILE_TYPE_UNKNOWN when the
// system cannot tell, with the reason for GetLastError.
DWORD GetFileType(HANDLE file);
// Reads up to `length` bytes from the file's position on, as many as there
// are: *read is less only at the end of the file.
BOOL ReadFile(HANDLE file, void* bytes, DWORD length, DWORD* read, void* overlapped);
// Moves the file's position; only FILE_BEGIN. INVALID_SET_FILE_POINTER on
// failure. (A regular file is read and written at its position without
// seeking: this costs no system call.)
DWORD SetFilePointer(HANDLE file, LONG distanceLow, LONG* distanceHigh, DWORD method);
// Ends the file at its position.
BOOL SetEndOfFile(HANDLE file);
// A read-only mapping of a regular file. Refuses (null) a file of length 0
// and anything that is not a regular file. The sizes are ignored: the whole
// file as it is now is mapped.
HANDLE CreateFileMappingA(HANDLE file, void* security, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, const char* name);
// Maps `bytes` of the file from the offset (a multiple of 64 KiB) for
// reading; 0 bytes means up to the end. Null on failure.
void* MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, size_t bytes);
BOOL UnmapViewOfFile(const void* view);
BOOL CloseHandle(HANDLE object);
// Writes all `length` bytes, or fails; *written is the count that went out.
// Waits for a FIFO's reader or a device like a blocking write does.
BOOL WriteFile(HANDLE file, const void* bytes, DWORD length, DWORD* written, void* overlapped);
// Removes the name; a link itself, never what it leads to.
BOOL DeleteFileA(const char* fileName);
// Gives `existing` the name `replaced`, in place of whatever has it (the
// flags are MOVEFILE_REPLACE_EXISTING, as the only use has it).
BOOL MoveFileExA(const char* existing, const char* replaced, DWORD flags);
constexpr DWORD MOVEFILE_REPLACE_EXISTING = 1;
DWORD GetLastError();
void SetLastError(DWORD code);
// With FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
// FORMAT_MESSAGE_IGNORE_INSERTS only, as system messages are to be shown:
// stores in *(char**)buffer a new text describing `messageId` followed by LF,
// to be freed with LocalFree, and returns its length; 0 (storing nothing)
// for a code the system has no text for.
DWORD FormatMessageA(DWORD flags, const void* source, DWORD messageId, DWORD languageId,
                     char* buffer, DWORD size, void* arguments);
HLOCAL LocalFree(HLOCAL memory);

// The system calls behind the stand-ins that a test must be able to make
// fail, as rare file systems do; the real ones unless a test swaps them.
struct stat;
struct PosixSystemCalls {
  int (*closeDescriptor)(int fd);
  int (*statDescriptor)(int fd, struct stat* info);
  int (*sizeDescriptor)(int fd, struct stat* info);  // GetFileSize's look at the file
  void* (*mapView)(void* at, size_t bytes, int protection, int flags, int fd, long long offset);  // mmap
  int (*removeName)(int directory, const char* path, int flags);  // unlinkat, for DeleteFileA
};
extern PosixSystemCalls posixSystemCalls;

#endif  // SCRIVEL_PLATFORM_WIN32_POSIX_H_
