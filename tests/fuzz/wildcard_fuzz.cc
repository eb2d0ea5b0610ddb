// Our matcher must agree with a plain recursive one on every pattern and
// name: the input is the pattern, a zero byte, then the name.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/wildcard.h"

namespace {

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
  } else {
    result = n < name.size() && (pattern[p] == '?' || pattern[p] == name[n]) &&
             Matches(pattern, p + 1, name, n + 1, memo);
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
