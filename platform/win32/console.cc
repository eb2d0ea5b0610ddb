// Standard error on Windows, shown in Unicode on a console, and the
// console window Explorer makes for a program it starts.
#include <stdio.h>
#include <string.h>

#include <string>

#include "platform/console.h"
#include "platform/win32/win32_files.h"

#include <tlhelp32.h>

void WriteErrorText(const char* text, size_t length) {
  std::wstring wide = Utf16(text, length);
  HANDLE console = ErrorConsole();
  if (console != nullptr) {
    // A console shows every character written to it in Unicode, whatever
    // its own code page (866 on a Russian system).
    WriteConsoleText(console, wide.data(), wide.size());
    return;
  }
  // A file or a pipe takes the ANSI code page's bytes, as the programs
  // that read it expect: '?' for a character it lacks, never a best fit
  // that would spell another name (résumé.txt as resume.txt).
  UINT codePage = GetACP();
  DWORD flags = codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const char* stand = codePage == CP_UTF8 ? nullptr : "?";
  int count = static_cast<int>(wide.size());
  int bytes = count == 0 ? 0 : WideCharToMultiByte(codePage, flags, wide.data(), count, nullptr, 0, stand, nullptr);
  std::string ansi(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
  if (bytes > 0) WideCharToMultiByte(codePage, flags, wide.data(), count, &ansi[0], bytes, stand, nullptr);
  fwrite(ansi.data(), 1, ansi.size(), stderr);
}

namespace {

// Whether this process's parent is explorer.exe, by the system's list of
// processes.
bool StartedByExplorer() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  DWORD self = GetCurrentProcessId(), parent = 0;
  PROCESSENTRY32W entry;
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == self) parent = entry.th32ParentProcessID;
  }
  bool explorer = false;
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && parent != 0; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == parent) explorer = lstrcmpiW(entry.szExeFile, L"explorer.exe") == 0;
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
  std::wstring line = L"\n" + Utf16(prompt, strlen(prompt)) + L"\n";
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
