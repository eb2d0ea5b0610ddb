#include <setjmp.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/platform.h"

#include <tlhelp32.h>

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

namespace {

// Writes a wide text with LF line ends to the console, ending each line
// as text mode does.
void WriteConsoleText(HANDLE console, const wchar_t* text, size_t length) {
  std::vector<wchar_t> lines;
  lines.reserve(length + 4);
  for (size_t i = 0; i < length; ++i) {
    if (text[i] == L'\n') lines.push_back(L'\r');
    lines.push_back(text[i]);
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

// Standard error when it is a console, else null.
HANDLE ErrorConsole() {
  HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (console == nullptr || console == INVALID_HANDLE_VALUE || !GetConsoleMode(console, &mode)) {
    return nullptr;
  }
  return console;
}

std::wstring Widen(const char* text, size_t length) {
  int count = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0);
  std::wstring wide(static_cast<size_t>(count > 0 ? count : 0), L'\0');
  if (count > 0) MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), &wide[0], count);
  return wide;
}

}  // namespace

void WriteErrorText(const char* text, size_t length) {
  HANDLE console = ErrorConsole();
  if (console == nullptr) {
    fwrite(text, 1, length, stderr);
    return;
  }
  // A console shows bytes in its own code page (866 on a Russian system),
  // not the ANSI one (1251) that names and system texts come in: widen them.
  std::wstring wide = Widen(text, length);
  WriteConsoleText(console, wide.data(), wide.size());
}

namespace {

// A search made in Unicode, and its current match as the system has it.
struct Search {
  HANDLE handle;
  WIN32_FIND_DATAW found;
};

// The current match for the caller, its name in the ANSI code page: held
// only where every character has its own byte there, with no best fit.
void Hand(const Search& search, WIN32_FIND_DATAA* data, bool* held) {
  memset(data, 0, sizeof *data);
  data->dwFileAttributes = search.found.dwFileAttributes;
  BOOL defaulted = FALSE;
  int length;
  if (GetACP() == CP_UTF8) {
    // A code page that holds every character, and takes no default one.
    length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, search.found.cFileName, -1, data->cFileName,
                                 MAX_PATH, nullptr, nullptr);
  } else {
    length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, search.found.cFileName, -1, data->cFileName,
                                 MAX_PATH, "?", &defaulted);
  }
  *held = length > 0 && !defaulted;
  if (length == 0) strcpy(data->cFileName, "?");  // longer than a name can be in bytes
}

}  // namespace

HANDLE FindFirstMatch(const char* path, WIN32_FIND_DATAA* data, bool* held) {
  std::wstring wide = Widen(path, strlen(path));
  Search* search = new Search;
  search->handle = FindFirstFileW(wide.c_str(), &search->found);
  if (search->handle == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    delete search;
    SetLastError(code);
    return INVALID_HANDLE_VALUE;
  }
  Hand(*search, data, held);
  return search;
}

BOOL FindNextMatch(HANDLE handle, WIN32_FIND_DATAA* data, bool* held) {
  Search* search = static_cast<Search*>(handle);
  if (!FindNextFileW(search->handle, &search->found)) return FALSE;
  Hand(*search, data, held);
  return TRUE;
}

BOOL EndSearch(HANDLE handle) {
  Search* search = static_cast<Search*>(handle);
  BOOL closed = FindClose(search->handle);
  delete search;
  return closed;
}

void ReportMatch(HANDLE handle, const WIN32_FIND_DATAA& data, const char* directory, const char* reason) {
  HANDLE console = ErrorConsole();
  if (console == nullptr) {
    std::string line = std::string("scrivel: ") + directory + data.cFileName + ": " + reason;
    for (char& c : line) {
      if (IsControl(static_cast<unsigned char>(c))) c = '?';
    }
    line += '\n';
    fwrite(line.data(), 1, line.size(), stderr);
    return;
  }
  const Search* search = static_cast<const Search*>(handle);
  std::wstring line = L"scrivel: " + Widen(directory, strlen(directory)) + search->found.cFileName +
                      L": " + Widen(reason, strlen(reason));
  for (wchar_t& c : line) {
    if (IsControl(c)) c = L'?';
  }
  line += L'\n';
  WriteConsoleText(console, line.data(), line.size());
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

namespace {

// Whether this process's parent is explorer.exe, by the system's list of
// processes.
bool StartedByExplorer() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  DWORD self = GetCurrentProcessId(), parent = 0;
  PROCESSENTRY32 entry;
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    if (entry.th32ProcessID == self) parent = entry.th32ParentProcessID;
  }
  bool explorer = false;
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot, &entry); more && parent != 0; more = Process32Next(snapshot, &entry)) {
    if (entry.th32ProcessID == parent) explorer = lstrcmpiA(entry.szExeFile, "explorer.exe") == 0;
  }
  CloseHandle(snapshot);
  return explorer;
}

}  // namespace

ConsoleFacts LookAtConsole() {
  ConsoleFacts facts = {0, false, false, false, false};
  DWORD processes[2];
  facts.processes = GetConsoleProcessList(processes, 2);
  facts.byExplorer = StartedByExplorer();
  DWORD mode = 0;
  facts.input = GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
  facts.output = GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
  facts.error = GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
  return facts;
}

void WaitForKey(const char* prompt) {
  fflush(stdout);
  std::wstring line = L"\n" + Widen(prompt, strlen(prompt)) + L"\n";
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  WriteConsoleText(output, line.data(), line.size());
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  FlushConsoleInputBuffer(input);  // keys pressed while it ran do not count
  for (;;) {
    INPUT_RECORD record;
    DWORD read = 0;
    if (!ReadConsoleInputW(input, &record, 1, &read) || read == 0) return;
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return;
  }
}

namespace {

volatile LONG interruption = 0;
HANDLE finished = nullptr;  // set once the run is done with its document

// Runs on a thread of the system's. For a console window being closed the
// process ends as this returns: it waits, a while, for the run to end its
// document first.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  InterlockedExchange(&interruption, static_cast<LONG>(event) + 1);
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    WaitForSingleObject(finished, 4000);
  }
  return TRUE;
}

}  // namespace

void CatchInterrupts() {
  finished = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

int Interruption() { return static_cast<int>(interruption); }

int InterruptedStatus() { return static_cast<int>(STATUS_CONTROL_C_EXIT); }

void StopCatchingInterrupts() {
  if (finished != nullptr) SetEvent(finished);
}

bool ReserveSpace(HANDLE, uint64_t) { return true; }

bool CanReserveSpace() { return false; }

HANDLE RightsTemplate(HANDLE) { return nullptr; }

bool KeepsPrivate(HANDLE, HANDLE, bool* renew) {
  *renew = false;
  return true;
}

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
