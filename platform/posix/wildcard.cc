// Wildcard matching of names as POSIX has them: bytes, with UTF-8
// characters taken whole by a question mark.
#include "platform/posix/wildcard.h"

#include <stddef.h>
#include <string.h>

#include <vector>

namespace {

// Length of the well-formed UTF-8 sequence at the start of the
// zero-terminated `s`: 1 to 4, or 0 when there is none.
size_t Utf8SequenceLength(const unsigned char* s) {
  auto tail = [](unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; };
  unsigned char lead = s[0];
  if (lead < 0x80) return lead == 0 ? 0 : 1;
  // The second byte's range excludes overlong forms, surrogates and code
  // points past U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  size_t length;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (s[1] < low || s[1] > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (!tail(s[i])) return 0;
  }
  return length;
}

}  // namespace

bool WildcardMatch(const char* pattern, const char* name) {
  // reach[i * (m + 1) + j]: the first j pattern bytes can match the first i
  // name bytes. '?' takes a varying number of bytes, which defeats the
  // usual greedy scan, so every state is followed forward instead.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(pattern);
  const unsigned char* s = reinterpret_cast<const unsigned char*>(name);
  size_t m = strlen(pattern);
  size_t n = strlen(name);
  std::vector<unsigned char> reach((n + 1) * (m + 1), 0);
  auto at = [&](size_t i, size_t j) -> unsigned char& { return reach[i * (m + 1) + j]; };
  at(0, 0) = 1;
  for (size_t i = 0; i <= n; ++i) {
    for (size_t j = 0; j <= m; ++j) {
      if (!at(i, j) || j == m) continue;
      if (p[j] == '*') {
        at(i, j + 1) = 1;                // the empty run
        if (i < n) at(i + 1, j) = 1;     // one byte more
      } else if (i == n) {
        continue;
      } else if (p[j] == '?') {
        size_t width = Utf8SequenceLength(s + i);
        at(i + (width == 0 ? 1 : width), j + 1) = 1;
      } else if (p[j] == s[i]) {
        at(i + 1, j + 1) = 1;
      }
    }
  }
  return at(n, m) != 0;
}
