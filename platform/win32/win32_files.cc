// Names and messages between the ANSI code page and Unicode, and the
// console's own way of taking text.
#include "platform/win32/win32_files.h"

#include <stdio.h>

#include <vector>

std::wstring Widen(const char* text, size_t length) {
  int count = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0);
  std::wstring wide(static_cast<size_t>(count > 0 ? count : 0), L'\0');
  if (count > 0) MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), &wide[0], count);
  return wide;
}

bool Narrow(const wchar_t* text, std::string* narrow, size_t most) {
  narrow->assign(most + 1, '\0');
  BOOL defaulted = FALSE;
  int length;
  if (GetACP() == CP_UTF8) {
    // A code page that holds every character, and takes no default one.
    length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, &(*narrow)[0],
                                 static_cast<int>(most + 1), nullptr, nullptr);
  } else {
    length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, &(*narrow)[0], static_cast<int>(most + 1),
                                 "?", &defaulted);
  }
  if (length <= 0) {  // longer than a name can be in bytes
    *narrow = "?";
    return false;
  }
  narrow->resize(static_cast<size_t>(length - 1));
  return !defaulted;
}

bool LookAtFile(HANDLE file, FileFacts* facts, Failure* why) {
  *facts = FileFacts();
  SetLastError(NO_ERROR);
  DWORD type = GetFileType(file);
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) {
    *why = LastFailure();
    return false;
  }
  if (type == FILE_TYPE_PIPE) facts->kind = FileKind::kPipe;
  if (type == FILE_TYPE_CHAR) facts->kind = FileKind::kDevice;
  if (type != FILE_TYPE_DISK) return true;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file, &info)) {
    *why = LastFailure();
    return false;
  }
  facts->kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::kDirectory : FileKind::kRegular;
  facts->size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  facts->diskBytes = facts->size;
  facts->identity = {info.dwVolumeSerialNumber, (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  facts->links = info.nNumberOfLinks;
  return true;
}

bool ReadFromStart(HANDLE file, void* bytes, size_t length, size_t* read, Failure* why) {
  *read = 0;
  char* next = static_cast<char*>(bytes);
  while (*read < length) {
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(*read);
    DWORD count = 0;
    if (!ReadFile(file, next + *read, static_cast<DWORD>(length - *read), &count, &at)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      *why = LastFailure();
      return false;
    }
    if (count == 0) break;
    *read += count;
  }
  return true;
}

HANDLE ErrorConsole() {
  HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (console == nullptr || console == INVALID_HANDLE_VALUE || !GetConsoleMode(console, &mode)) return nullptr;
  return console;
}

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
