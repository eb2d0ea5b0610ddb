// Names and texts between scrivel's UTF-8 and the system's UTF-16, their
// long form, the command line split into arguments, and the console's own
// way of taking text.
#include "platform/win32/win32_files.h"

#include <stdint.h>
#include <stdio.h>

#include <vector>

// A sequence that fails to decode costs one byte and gives one U+FFFD, and decoding resumes at the
// very next byte: C3 41 gives U+FFFD and then "A".
std::wstring Utf16(const char* text, size_t length) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
  std::wstring wide;
  wide.reserve(length);
  for (size_t i = 0; i < length;) {
    unsigned char lead = bytes[i];
    // The length of a sequence by its lead byte, and the smallest code
    // point it may stand for (a longer spelling of a smaller one is no UTF-8).
    size_t count = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                                 : lead >= 0xF0 && lead < 0xF5   ? 4
                                                                 : 0;
    uint32_t point = count == 1 ? lead : count == 2 ? lead & 0x1F : count == 3 ? lead & 0x0F : lead & 0x07;
    size_t taken = 1;
    // Stops at the text's end or at a byte that continues nothing, which leaves `taken` short of
    // `count`. For E2 82 AC the point grows from 0x2 to 0x82 to 0x20AC.
    for (; count > 1 && taken < count && i + taken < length && (bytes[i + taken] & 0xC0) == 0x80; ++taken) {
      point = point << 6 | (bytes[i + taken] & 0x3F);
    }
    const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // E0 80 AF decodes to 0x2F, below the 0x800 that three bytes start from, and F4 90 80 80 to
    // 0x110000, past the last code point: both are refused.
    if (count == 0 || taken < count || point < smallest[count] || point > 0x10FFFF) {
      wide.push_back(L'\xFFFD');
      i += 1;
      continue;
    }
    i += count;
    if (point < 0x10000) {
      wide.push_back(static_cast<wchar_t>(point));  // a lone surrogate's three bytes too
    } else {
      // U+1F600 leaves 0xF600, whose upper ten bits give D83D and lower ten DE00.
      point -= 0x10000;
      wide.push_back(static_cast<wchar_t>(0xD800 | point >> 10));
      wide.push_back(static_cast<wchar_t>(0xDC00 | (point & 0x3FF)));
    }
  }
  return wide;
}

std::string Utf8(const wchar_t* text, size_t length) {
  std::string narrow;
  narrow.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    uint32_t point = static_cast<uint16_t>(text[i]);
    // Only a high surrogate with a low one right after it is joined, and `++i` then consumes the
    // second. Any other surrogate falls through to the three-byte branch: D800 alone becomes ED A0
    // 80, which Utf16 turns back into D800.
    if (point >= 0xD800 && point < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      point = 0x10000 + ((point - 0xD800) << 10) + (static_cast<uint16_t>(text[++i]) - 0xDC00);
    }
    if (point < 0x80) {
      narrow.push_back(static_cast<char>(point));
    } else if (point < 0x800) {
      narrow.push_back(static_cast<char>(0xC0 | point >> 6));
      narrow.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else if (point < 0x10000) {
      narrow.push_back(static_cast<char>(0xE0 | point >> 12));
      narrow.push_back(static_cast<char>(0x80 | (point >> 6 & 0x3F)));
      narrow.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else {
      narrow.push_back(static_cast<char>(0xF0 | point >> 18));
      narrow.push_back(static_cast<char>(0x80 | (point >> 12 & 0x3F)));
      narrow.push_back(static_cast<char>(0x80 | (point >> 6 & 0x3F)));
      narrow.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    }
  }
  return narrow;
}

std::wstring LongForm(const std::wstring& full) {
  if (full.compare(0, 4, L"\\\\?\\") == 0 || full.compare(0, 4, L"\\\\.\\") == 0) return full;
  if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// The result has at least one element: an empty line gives one empty name.
std::vector<std::wstring> SplitCommandLine(const wchar_t* line) {
  std::vector<std::wstring> arguments;
  // The program's name: up to the first blank outside quotes, its quotes
  // dropped; a backslash is a backslash there.
  std::wstring name;
  bool quoted = false;
  const wchar_t* next = line;
  for (; *next != L'\0' && (quoted || (*next != L' ' && *next != L'\t')); ++next) {
    if (*next == L'"') {
      quoted = !quoted;
    } else {
      name.push_back(*next);
    }
  }
  arguments.push_back(name);
  for (;;) {
    while (*next == L' ' || *next == L'\t') ++next;
    if (*next == L'\0') return arguments;
    std::wstring argument;
    quoted = false;
    while (*next != L'\0' && (quoted || (*next != L' ' && *next != L'\t'))) {
      size_t backslashes = 0;
      while (*next == L'\\') {
        ++backslashes;
        ++next;
      }
      // Backslashes not followed by a quote are literal. The character after them is left for the
      // loop's own test, so that a blank there still ends an unquoted argument.
      if (*next != L'"') {
        argument.append(backslashes, L'\\');
        if (*next != L'\0' && backslashes == 0) argument.push_back(*next++);
        continue;
      }
      // Half the backslashes stay, and an odd one makes the quote literal: a\"b gives a"b, while
      // a\\"b c" gives a\b c as one argument.
      argument.append(backslashes / 2, L'\\');
      if (backslashes % 2 == 1) {
        argument.push_back(L'"');
      } else if (quoted && next[1] == L'"') {
        argument.push_back(L'"');  // "" within quotes
        ++next;
      } else {
        quoted = !quoted;
      }
      ++next;
    }
    // Added even when empty, so "" on the line counts as an argument.
    arguments.push_back(argument);
  }
}

bool LookAtFile(HANDLE file, FileFacts* facts, Failure* why) {
  *facts = FileFacts();
  // FILE_TYPE_UNKNOWN is both an answer and the sign of a failure. Only the last error tells them
  // apart, so an old one must be cleared first.
  SetLastError(NO_ERROR);
  DWORD type = GetFileType(file);
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) {
    *why = LastFailure();
    return false;
  }
  if (type == FILE_TYPE_PIPE) facts->kind = FileKind::kPipe;
  if (type == FILE_TYPE_CHAR) facts->kind = FileKind::kDevice;
  // Size, identity and links are asked for disk files alone; anything else succeeds with those
  // facts at their defaults.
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
    // The offset given here, not the file's position, says where each read starts, so a short read
    // is carried on from `*read`.
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(*read);
    DWORD count = 0;
    if (!ReadFile(file, next + *read, static_cast<DWORD>(length - *read), &count, &at)) {
      // With an offset given, a read at the end of a file fails with this code instead of
      // succeeding with no bytes. Both count as the end.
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
  // GetConsoleMode fails for a handle that is no console, which is how a redirected standard error
  // comes out as null.
  if (console == nullptr || console == INVALID_HANDLE_VALUE || !GetConsoleMode(console, &mode)) return nullptr;
  return console;
}

void WriteConsoleText(HANDLE console, const wchar_t* text, size_t length) {
  std::vector<wchar_t> lines;
  lines.reserve(length + 4);
  for (size_t i = 0; i < length; ++i) {
    // A CR goes before every LF, so a text that already had CR LF would get two CRs.
    if (text[i] == L'\n') lines.push_back(L'\r');
    lines.push_back(text[i]);
  }
  // WriteConsoleW bypasses stdio, so whatever stderr still buffers has to go out first to keep its
  // place.
  fflush(stderr);
  const wchar_t* next = lines.data();
  DWORD rest = static_cast<DWORD>(lines.size());
  while (rest > 0) {
    DWORD written = 0;
    // A call may take only part of the text. A failure, or no progress, drops the rest without a
    // report, and the loop cannot spin.
    if (!WriteConsoleW(console, next, rest, &written, nullptr) || written == 0) return;
    next += written;
    rest -= written;
  }
}
