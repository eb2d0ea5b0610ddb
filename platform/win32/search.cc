// The directory search on Windows: the system's Unicode search, in the
// long form, its names handed out in UTF-8 exactly as they are.
#include <string.h>

#include <string>

#include "platform/search.h"
#include "platform/win32/win32_files.h"

struct SearchState {
  Directory directory;
  HANDLE handle = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAW found;
  bool started = false;  // `found` holds the first match, not yet handed out
  std::string name;      // the current match's
};

namespace {

bool MeansNothingFound(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_NO_MORE_FILES;
}

}  // namespace

SearchState* StartSearch(const char* pattern, Failure* why) {
  *why = Failure::System(0);
  size_t directoryLength = DirectoryPartLength(pattern);
  const char* namePattern = pattern + directoryLength;
  // No name is empty: a pattern that ends in a separator names a directory
  // alone, which holds nothing that matches.
  if (*namePattern == '\0') return nullptr;
  SearchState* search = new SearchState;
  Failure opened;
  if (!search->directory.Open(pattern, directoryLength, &opened)) {
    if (!MeansNothingFound(opened.code)) *why = opened;
    delete search;
    return nullptr;
  }
  // The last component as typed, wildcards and all: in the long form a
  // trailing dot or blank, or a device's name, is searched as it stands.
  std::wstring wide = PathIn(search->directory, namePattern);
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
  search->name = Utf8(search->found.cFileName, wcslen(search->found.cFileName));
  match->name = search->name.c_str();
  match->directory = (search->found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return true;
}

void EndSearch(SearchState* search) {
  if (search->handle != INVALID_HANDLE_VALUE) FindClose(search->handle);
  delete search;
}
