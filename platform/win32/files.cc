// Directories, the limits and rules of Windows names, and the system's
// texts for its errors.
#include <string.h>

#include <string>

#include "platform/failure.h"
#include "platform/files.h"
#include "platform/win32/win32_files.h"

const size_t PathBytes = MAX_PATH;

Directory::~Directory() { Close(); }

bool Directory::Open(const char* path, size_t length, Failure*) {
  // Names are opened by their whole paths: nothing to hold.
  path_.assign(path, length);
  return true;
}

void Directory::Close() {}

size_t DirectoryPartLength(const char* path) {
  // "C:" alone is a directory part too: C:*.txt searches C:'s current directory.
  size_t length = (path[0] != '\0' && path[1] == ':') ? 2 : 0;
  for (size_t i = length; path[i] != '\0'; ++i) {
    if (path[i] == '\\' || path[i] == '/') length = i + 1;
  }
  return length;
}

bool SameName(const char* first, const char* second) { return lstrcmpiA(first, second) == 0; }

std::string SystemText(uint32_t code) {
  char* text = nullptr;
  DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                    FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                reinterpret_cast<char*>(&text), 0, nullptr);
  if (length == 0 || text == nullptr) return "";
  std::string described(text, length);
  LocalFree(text);
  // Windows ends its texts in CR LF (some in a blank too).
  while (!described.empty() && (described.back() == '\n' || described.back() == '\r' || described.back() == ' ')) {
    described.pop_back();
  }
  if (!described.empty() && described.back() == '.') described.pop_back();
  for (char& c : described) {
    if (c == '\r' || c == '\n') c = ' ';  // a text of several lines, on one
  }
  return described;
}
