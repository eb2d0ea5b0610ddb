#include <setjmp.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "platform/platform.h"

size_t DirectoryPartLength(const char* path) {
  // "C:" alone is a directory part too: C:*.txt searches C:'s current directory.
  size_t length = (path[0] != '\0' && path[1] == ':') ? 2 : 0;
  for (size_t i = length; path[i] != '\0'; ++i) {
    if (path[i] == '\\' || path[i] == '/') length = i + 1;
  }
  return length;
}

bool MeansNothingFound(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_NO_MORE_FILES;
}

bool MeansNotARegularFile(DWORD) { return false; }

bool SamePath(const char* first, const char* second) { return lstrcmpiA(first, second) == 0; }

void WriteErrorText(const char* text, size_t length) {
  HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (console == nullptr || console == INVALID_HANDLE_VALUE || !GetConsoleMode(console, &mode)) {
    fwrite(text, 1, length, stderr);
    return;
  }
  // A console shows bytes in its own code page (866 on a Russian system),
  // not the ANSI one (1251) that names and system texts come in: widen them.
  int count = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0);
  std::vector<wchar_t> wide(static_cast<size_t>(count) + 1);
  MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), wide.data(), count);
  std::vector<wchar_t> lines;
  lines.reserve(wide.size() + 4);
  for (int i = 0; i < count; ++i) {
    if (wide[i] == L'\n') lines.push_back(L'\r');  // as text mode ends a line
    lines.push_back(wide[i]);
  }
  fflush(stderr);
  const wchar_t* next = lines.data();
  DWORD rest = static_cast<DWORD>(lines.size());
  while (rest > 0) {
    DWORD written = 0;
    if (!WriteConsoleW(console, next, rest, &written, nullptr) || written == 0) return;
    next += written;
    rest -= written;
  }
}

bool SecureSpace(HANDLE document, const char* path, uint64_t size, bool emptied) {
  size_t length = DirectoryPartLength(path);
  char directory[MAX_PATH];
  if (length >= sizeof directory) return true;
  memcpy(directory, path, length);
  directory[length] = '\0';
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExA(length > 0 ? directory : nullptr, &available, nullptr, nullptr)) return true;
  // Files take whole clusters, of 4 KiB on most disks.
  const uint64_t cluster = 4096;
  LARGE_INTEGER earlier;
  uint64_t freed = emptied && GetFileSizeEx(document, &earlier)
                       ? static_cast<uint64_t>(earlier.QuadPart) / cluster * cluster
                       : 0;
  uint64_t needed = (size + cluster - 1) / cluster * cluster;
  if (needed <= available.QuadPart + freed) return true;
  SetLastError(ERROR_DISK_FULL);
  return false;
}

HANDLE RightsTemplate(HANDLE) { return nullptr; }

bool KeepsPrivate(HANDLE, HANDLE) { return true; }

// Resuming after a failed read rewrites the thread's context, which is
// done, built and tested for 32-bit x86 only.
#if !defined(__i386__) && !defined(_M_IX86)
#error "resuming after a failed read of a view is written for 32-bit x86 only"
#endif

namespace {

// The one guard (one thread, one view at a time), armed while a view is
// read. Static, so that nothing of it is a local changed after setjmp.
struct Guard {
  jmp_buf jump;
  const char* viewBegin;
  const char* viewEnd;
};
Guard guard;

// Where the thread resumes after a failed read of the view: ordinary code,
// entered once the system has finished dispatching the exception, so the
// jump back to the guard point leaves no dispatcher frame behind.
[[noreturn]] void EscapeToGuard() { longjmp(guard.jump, 1); }

// Reading a mapped view whose pages cannot be read in (a file on a network
// share or a removable drive, or one shrunk under its mapping) raises
// EXCEPTION_IN_PAGE_ERROR, or an access violation where the pages are gone.
// Only such a fault inside the guarded view is taken; every other exception
// goes on to whoever else handles it, untouched.
LONG CALLBACK OnException(EXCEPTION_POINTERS* exception) {
  const EXCEPTION_RECORD* record = exception->ExceptionRecord;
  DWORD code = record->ExceptionCode;
  if ((code != EXCEPTION_IN_PAGE_ERROR && code != EXCEPTION_ACCESS_VIOLATION) ||
      record->NumberParameters < 2) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  const char* address = reinterpret_cast<const char*>(record->ExceptionInformation[1]);
  if (address < guard.viewBegin || address >= guard.viewEnd) return EXCEPTION_CONTINUE_SEARCH;
  // Continue in EscapeToGuard instead of at the faulting instruction. It
  // never returns, so nothing is pushed: the stack below the faulting frame
  // still holds the dispatcher's records until execution continues.
  CONTEXT* context = exception->ContextRecord;
  context->Eip = reinterpret_cast<DWORD>(&EscapeToGuard);
  return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

bool RunGuardingMappedReads(const void* view, size_t length, void (*work)(void*), void* context) {
  // Added at the first use and kept for the run; it takes nothing while no
  // view is armed.
  static void* handler = nullptr;
  if (handler == nullptr) handler = AddVectoredExceptionHandler(1, OnException);
  if (handler == nullptr) return false;  // with the reason for GetLastError
  if (setjmp(guard.jump) != 0) {
    guard.viewBegin = guard.viewEnd = nullptr;
    SetLastError(ERROR_READ_FAULT);
    return false;
  }
  guard.viewBegin = static_cast<const char*>(view);
  guard.viewEnd = guard.viewBegin + length;
  work(context);
  guard.viewBegin = guard.viewEnd = nullptr;
  return true;
}
