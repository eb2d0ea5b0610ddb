#include "platform/wildcard.h"

bool WildcardMatch(const char* pattern, const char* name) {
  // Greedy scan that remembers the last '*': on a mismatch, let that star
  // swallow one more byte and retry. A later star supersedes an earlier one,
  // which is what keeps this linear in backtracking rather than exponential.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name != '\0') {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' || *pattern == *name) {
      ++pattern;
      ++name;
    } else if (star) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}
