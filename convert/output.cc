#include "convert/output.h"

#include <errno.h>
#include <stdio.h>

HANDLE CreateOutputFile(const char* path) {
  return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool WriteChunk(HANDLE handle, const char* bytes, DWORD length) {
  DWORD written = 0;
  if (!WriteFile(handle, bytes, length, &written, nullptr)) {
    ReportLastError();
    return false;
  }
  if (written != length) {
    PrintErrorLine("The output file took only part of a write");
    return false;
  }
  return true;
}

void PrintErrorLine(const char* text) {
  int saved = errno;
  perror(text);
  errno = saved;
}

void ReportLastError() { ReportError(GetLastError()); }

void ReportError(DWORD code) {
  char* text = nullptr;
  DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                    FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                reinterpret_cast<char*>(&text), 0, nullptr);
  if (length == 0 || text == nullptr) {
    char fallback[32];
    snprintf(fallback, sizeof fallback, "system error %lu", static_cast<unsigned long>(code));
    PrintErrorLine(fallback);
    return;
  }
  PrintErrorLine(text);
  LocalFree(text);
}
