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

bool RunGuardingMappedReads(const void*, size_t, void (*work)(void*), void* context) {
  work(context);
  return true;
}
