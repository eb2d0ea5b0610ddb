// FileFinder: the search of a pattern, one match at a time.
#include "frontend/file_finder.h"

#include <string.h>

FileFinder::FileFinder() : search(nullptr), firstCall(true), found{"", false} {}

FileFinder::~FileFinder() {
  // Null until a first Next starts the search, and still null if that start failed.
  if (search != nullptr) EndSearch(search);
}

bool FileFinder::SetPattern(const char* text) {
  if (PathTooLong(strlen(text))) return false;
  pattern = text;
  return true;
}

bool FileFinder::Next() {
  if (firstCall) {
    firstCall = false;
    search = StartSearch(pattern.c_str(), &failure);
    if (search == nullptr) return false;
  }
  // After a failed start, later calls stop here on the null search, so failure keeps its first
  // reason.
  return search != nullptr && NextMatch(search, &found, &failure);
}
