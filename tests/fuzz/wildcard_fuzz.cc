// Our matcher must agree with a plain recursive one on every pattern and
// name: the input is the pattern, a zero byte, then the name. Some seeds
// hold UTF-8 names, so that '?' meets characters of every width.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/posix/wildcard.h"

namespace {

// How many bytes '?' takes at name[n]: one character. Decodes the code
// point and refuses what UTF-8 forbids (overlong forms, surrogates, past
// U+10FFFF); anything that is not UTF-8 is one byte.
size_t CharacterBytes(const std::string& name, size_t n) {
  unsigned char lead = static_cast<unsigned char>(name[n]);
  size_t length = (lead & 0x80) == 0 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3
                  : (lead & 0xF8) == 0xF0 ? 4 : 0;
  if (length <= 1 || n + length > name.size()) return 1;
  uint32_t point = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    unsigned char next = static_cast<unsigned char>(name[n + i]);
    if ((next & 0xC0) != 0x80) return 1;
    point = (point << 6) | (next & 0x3F);
  }
  static const uint32_t Least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (point < Least[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return 1;
  return length;
}

// The definition, recursively; remembering answers keeps it polynomial.
bool Matches(const std::string& pattern, size_t p, const std::string& name, size_t n,
             std::vector<signed char>& memo) {
  signed char& known = memo[p * (name.size() + 1) + n];
  if (known >= 0) return known;
  bool result;
  if (p == pattern.size()) {
    result = n == name.size();
  } else if (pattern[p] == '*') {
    result = Matches(pattern, p + 1, name, n, memo) ||
             (n < name.size() && Matches(pattern, p, name, n + 1, memo));
  } else if (pattern[p] == '?') {
    result = n < name.size() && Matches(pattern, p + 1, name, n + CharacterBytes(name, n), memo);
  } else {
    result = n < name.size() && pattern[p] == name[n] && Matches(pattern, p + 1, name, n + 1, memo);
  }
  known = result;
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  const char* zero = static_cast<const char*>(memchr(bytes, '\0', size));
  if (zero == nullptr) return 0;
  std::string pattern(bytes, zero);
  std::string name(zero + 1, bytes + size);
  if (name.find('\0') != std::string::npos || pattern.size() > 300 || name.size() > 300) return 0;
  std::vector<signed char> memo((pattern.size() + 1) * (name.size() + 1), -1);
  if (WildcardMatch(pattern.c_str(), name.c_str()) != Matches(pattern, 0, name, 0, memo)) abort();
  return 0;
}
