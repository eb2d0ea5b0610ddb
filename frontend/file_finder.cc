/*
 * Walks one search step by step: the first Next joins prefix and pattern and opens it, later calls
 * advance the same handle. The handle is 0 before that and INVALID_HANDLE_VALUE when opening
 * failed; the destructor closes any other value. When the system yields no entry, NoteFailure
 * keeps its code unless that only means nothing was found.
 */
#include "frontend/file_finder.h"

#include <string.h>

FileFinder::FileFinder() : searchHandle(0), firstCall(true), held(true), failure(0) {
  memset(pattern, 0, sizeof pattern);
  memset(&findData, 0, sizeof findData);
  memset(directoryPrefix, 0, sizeof directoryPrefix);
}

FileFinder::~FileFinder() {
  if (searchHandle != 0 && searchHandle != INVALID_HANDLE_VALUE) EndSearch(searchHandle);
}

bool FileFinder::SetPattern(const char* text) {
  size_t length = strlen(text);
  if (length >= sizeof pattern) return false;
  memcpy(pattern, text, length + 1);
  return true;
}

bool FileFinder::Next() {
  if (firstCall) {
    firstCall = false;
    char searchPath[PathBytes] = {};
    size_t prefixLength = strlen(directoryPrefix);
    size_t patternLength = strlen(pattern);
    if (prefixLength + patternLength >= sizeof searchPath) {
      searchHandle = INVALID_HANDLE_VALUE;
      return false;
    }
    memcpy(searchPath, directoryPrefix, prefixLength);
    // The zero fill of searchPath supplies the terminator, since neither copy brings one.
    memcpy(searchPath + prefixLength, pattern, patternLength);
    searchHandle = FindFirstMatch(searchPath, &findData, &held);
    if (searchHandle != INVALID_HANDLE_VALUE) return true;
    NoteFailure();
    return false;
  }
  if (searchHandle == INVALID_HANDLE_VALUE) return false;
  if (FindNextMatch(searchHandle, &findData, &held)) return true;
  NoteFailure();
  return false;
}

void FileFinder::NoteFailure() {
  // Read first, before another system call can replace the code.
  DWORD code = GetLastError();
  if (!MeansNothingFound(code)) failure = code;
}

void FileFinder::ReportFound(const char* directory, const char* reason) const {
  ReportMatch(searchHandle, findData, directory, reason);
}
