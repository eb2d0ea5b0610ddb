// The directory search on Windows: the system's Unicode search, its names
// handed out in the ANSI code page only where they are held exactly.
#include <string.h>

#include <string>

#include "platform/console.h"
#include "platform/search.h"
#include "platform/win32/win32_files.h"

struct SearchState {
  Directory directory;
  HANDLE handle = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAW found;
  bool started = false;  // `found` holds the first match, not yet handed out
  std::string name;       // the current match's, in the ANSI code page
};

namespace {

bool MeansNothingFound(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_NO_MORE_FILES;
}

}  // namespace

SearchState* StartSearch(const char* pattern, Failure* why) {
  *why = Failure::System(0);
  SearchState* search = new SearchState;
  search->directory.Open(pattern, DirectoryPartLength(pattern), why);
  std::wstring wide = Widen(pattern, strlen(pattern));
  search->handle = FindFirstFileW(wide.c_str(), &search->found);
  if (search->handle == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    if (!MeansNothingFound(code)) *why = Failure::System(code);
    delete search;
    return nullptr;
  }
  search->started = true;
  return search;
}

const Directory& SearchedDirectory(const SearchState* search) { return search->directory; }

bool NextMatch(SearchState* search, Match* match, Failure* why) {
  *why = Failure::System(0);
  if (!search->started && !FindNextFileW(search->handle, &search->found)) {
    DWORD code = GetLastError();
    if (!MeansNothingFound(code)) *why = Failure::System(code);
    return false;
  }
  search->started = false;
  // A name the code page cannot hold exactly is never handed over under a
  // best-fit spelling (résumé.txt as resume.txt), which names another file
  // or none.
  match->exact = Narrow(search->found.cFileName, &search->name, MAX_PATH - 1);
  match->name = search->name.c_str();
  match->directory = (search->found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return true;
}

void EndSearch(SearchState* search) {
  if (search->handle != INVALID_HANDLE_VALUE) FindClose(search->handle);
  delete search;
}

void ReportInexactMatch(const SearchState* search, const char* directory, const char* reason) {
  HANDLE console = ErrorConsole();
  if (console == nullptr) {
    std::string line = std::string("scrivel: ") + directory + search->name + ": " + reason;
    for (char& c : line) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    line += '\n';
    WriteErrorText(line.data(), line.size());
    return;
  }
  // A console shows the name as it is.
  std::wstring line = L"scrivel: " + Widen(directory, strlen(directory)) + search->found.cFileName + L": " +
                      Widen(reason, strlen(reason));
  for (wchar_t& c : line) {
    if (c < 0x20 || c == 0x7F) c = L'?';
  }
  line += L'\n';
  WriteConsoleText(console, line.data(), line.size());
}
