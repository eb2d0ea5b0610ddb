// What the Windows implementation's files share: handles as the system has
// them, what it tells of a file, scrivel's UTF-8 turned into the system's
// UTF-16 and back, the long form of the names it opens, and text written
// to a console as Unicode.
#ifndef SCRIVEL_PLATFORM_WIN32_WIN32_FILES_H_
#define SCRIVEL_PLATFORM_WIN32_WIN32_FILES_H_

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <stddef.h>

#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/files.h"

inline HANDLE AsHandle(SystemHandle handle) { return reinterpret_cast<HANDLE>(handle); }

// Reads up to `length` bytes of the file from its start, whatever its
// position, as many as there are: *read is less only at the end of the
// file. False with *why.
bool ReadFromStart(HANDLE file, void* bytes, size_t length, size_t* read, Failure* why);

// What the system tells of the open file `file`. False with *why.
bool LookAtFile(HANDLE file, FileFacts* facts, Failure* why);

// UTF-8, as names and texts are inside scrivel, as the system's UTF-16, and
// back. Every UTF-16 text comes back exactly: a lone surrogate, which an
// NTFS name may hold, is kept as the three bytes UTF-8 gives its code
// point, so that a name found always reaches the file it names and never
// another. (A byte that is not UTF-8 comes in as U+FFFD: scrivel makes none.)
std::wstring Utf16(const char* text, size_t length);
inline std::wstring Utf16(const std::string& text) { return Utf16(text.data(), text.size()); }
std::string Utf8(const wchar_t* text, size_t length);
inline std::string Utf8(const std::wstring& text) { return Utf8(text.data(), text.size()); }

// The long form of a full path, \\?\C:\... (\\?\UNC\server\... for a
// share), in which the system takes a name of any length as it is, with a
// trailing dot or blank, and a device's name (con.txt) as a plain file's;
// a path already in a \\?\ or \\.\ form as it is.
std::wstring LongForm(const std::wstring& full);

// The path of `name` in `directory`, in the long form, for the system's calls.
inline std::wstring PathIn(const Directory& directory, const std::string& name) {
  return Utf16(directory.SystemPath() + name);
}

// The arguments of a command line, the program's own name first, split as
// the Microsoft C runtime splits its argv: blanks and tabs between them;
// quotes that group blanks into one and are dropped; a backslash literal
// but before a quote, where 2n backslashes give n and the quote groups,
// 2n+1 give n and a literal quote; "" within quotes a literal quote. The
// program's name is split by its quotes alone, as a path never holds one.
std::vector<std::wstring> SplitCommandLine(const wchar_t* line);

// Standard error when it is a console, else null.
HANDLE ErrorConsole();

// Writes a wide text with LF line ends to the console, ending each line
// as text mode does.
void WriteConsoleText(HANDLE console, const wchar_t* text, size_t length);

// The calling thread's last error as a Failure.
inline Failure LastFailure() { return Failure::System(GetLastError()); }

#endif  // SCRIVEL_PLATFORM_WIN32_WIN32_FILES_H_
