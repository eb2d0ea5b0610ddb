// What the Windows implementation's files share: handles as the system has
// them, what it tells of a file, names and messages in the ANSI code page
// turned into Unicode and back, and text written to a console as Unicode.
#ifndef SCRIVEL_PLATFORM_WIN32_WIN32_FILES_H_
#define SCRIVEL_PLATFORM_WIN32_WIN32_FILES_H_

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <stddef.h>

#include <string>

#include "platform/failure.h"
#include "platform/files.h"

inline HANDLE AsHandle(SystemHandle handle) { return reinterpret_cast<HANDLE>(handle); }

// Reads up to `length` bytes of the file from its start, whatever its
// position, as many as there are: *read is less only at the end of the
// file. False with *why.
bool ReadFromStart(HANDLE file, void* bytes, size_t length, size_t* read, Failure* why);

// What the system tells of the open file `file`. False with *why.
bool LookAtFile(HANDLE file, FileFacts* facts, Failure* why);

// The text in the ANSI code page, as Unicode.
std::wstring Widen(const char* text, size_t length);

// The Unicode text in the ANSI code page: false where a character has no
// byte of its own there (it would take a best fit, or '?', which then
// stands in), or the text is longer than `most` bytes.
bool Narrow(const wchar_t* text, std::string* narrow, size_t most);

// Standard error when it is a console, else null.
HANDLE ErrorConsole();

// Writes a wide text with LF line ends to the console, ending each line
// as text mode does.
void WriteConsoleText(HANDLE console, const wchar_t* text, size_t length);

// The calling thread's last error as a Failure.
inline Failure LastFailure() { return Failure::System(GetLastError()); }

#endif  // SCRIVEL_PLATFORM_WIN32_WIN32_FILES_H_
