/*
 * Builds each failure's line and notes in one flag that something was printed. ReportError words
 * its reason through ErrorText and hands it to Report, so the flag, the masking and the single
 * write stay in one place.
 */
#include "convert/report.h"

#include <stdio.h>

namespace {
bool reported = false;
}  // namespace

bool AnythingReported() { return reported; }

void Report(const std::string& name, const std::string& reason) {
  reported = true;
  std::string line = "scrivel: " + name + ": " + reason;
  for (char& c : line) {
    if (IsControl(static_cast<unsigned char>(c))) c = '?';
  }
  // Added after the masking, which would turn this LF into '?' too.
  line += '\n';
  WriteErrorText(line.data(), line.size());
}

void ReportError(const std::string& name, DWORD code, const char* before, const char* after) {
  Report(name, before + ErrorText(code) + after);
}

std::string ErrorText(DWORD code) {
  char* text = nullptr;
  // The system allocates the buffer and stores its address in text, hence the cast and the
  // LocalFree below; inserts are ignored because no arguments are passed for them.
  DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                    FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                reinterpret_cast<char*>(&text), 0, nullptr);
  if (length == 0 || text == nullptr) {
    char fallback[32];
    snprintf(fallback, sizeof fallback, "system error %lu", static_cast<unsigned long>(code));
    return fallback;
  }
  std::string described(text, length);
  LocalFree(text);
  // Windows ends its texts in CR LF (some in a blank too), ours in LF.
  while (!described.empty() && (described.back() == '\n' || described.back() == '\r' ||
                                described.back() == ' ')) {
    described.pop_back();
  }
  // Must follow the trimming: "Access is denied." CR LF has no full stop at its end until then.
  if (!described.empty() && described.back() == '.') described.pop_back();
  for (char& c : described) {
    if (c == '\r' || c == '\n') c = ' ';  // a text of several lines, on one
  }
  return described;
}
