// Directories by their full paths in the long form, the rules of Windows
// names, and the system's texts for its errors.
#include <string.h>

#include <string>

#include "platform/failure.h"
#include "platform/files.h"
#include "platform/win32/win32_files.h"

// The long form takes paths of any length: no limit of scrivel's own.
const size_t PathBytes = 0;

Directory::~Directory() { Close(); }

bool Directory::Open(const char* path, size_t length, Failure* why) {
  // Names are opened by their whole paths, made from this one: nothing to
  // hold. Its full path is taken once, so that a name is looked for where
  // the pattern said whatever the current directory later is; of the
  // directory part alone, since the system's full path of a whole name
  // would drop a trailing dot or blank from it.
  path_.assign(path, length);
  std::wstring part = length == 0 ? std::wstring(L".") : Utf16(path_);
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    DWORD size = GetFullPathNameW(part.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
    if (size == 0) {
      *why = LastFailure();
      systemPath_.clear();
      return false;
    }
    if (size < full.size()) {
      full.resize(size);
      break;
    }
    full.assign(size, L'\0');  // too short: `size` counts the terminator
  }
  if (full.back() != L'\\') full.push_back(L'\\');
  systemPath_ = Utf8(LongForm(full));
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

bool SameName(const char* first, const char* second) {
  std::wstring a = Utf16(first, strlen(first)), b = Utf16(second, strlen(second));
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

std::string SystemText(uint32_t code) {
  wchar_t* text = nullptr;
  DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                    FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length == 0 || text == nullptr) return "";
  std::string described = Utf8(text, length);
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
