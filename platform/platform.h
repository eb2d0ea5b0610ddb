// The one door to the operating system. frontend/ and convert/ include this
// header and call the Win32 operations by their Win32 names; on Windows they
// are the real KERNEL32 ones, elsewhere our own stand-ins (win32-posix.h).
#ifndef SCRIVEL_PLATFORM_PLATFORM_H_
#define SCRIVEL_PLATFORM_PLATFORM_H_

#include <stddef.h>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include "platform/win32-posix.h"
#endif

// Length of the directory part of `path`: everything up to and including its
// last directory separator (and a leading drive, where the system has
// drives); 0 when the path names an entry of the current directory.
size_t DirectoryPartLength(const char* path);

#endif  // SCRIVEL_PLATFORM_PLATFORM_H_
