// Name matching of the POSIX directory search.
#include <string>

#include <gtest/gtest.h>

#include "platform/wildcard.h"

namespace {

struct MatchCase {
  const char* pattern;
  const char* name;
  bool matches;
};

const MatchCase MatchCases[] = {
    {"*", "notes.txt", true},
    {"*", ".", true},
    {"*", "..", true},
    {"*", ".hidden", true},
    {"*.txt", "notes.txt", true},
    {"*.txt", "notes.txt.bak", false},
    {"*.txt", ".txt", true},
    {"*.txt", "notes.TXT", false},  // case-sensitive
    {"*.*", "README", false},
    {"?", "a", true},
    {"?", "", false},
    {"?", "ab", false},
    {"a?c", "abc", true},
    {"a?c", "ac", false},
    {"", "", true},
    {"", "a", false},
    {"notes.txt", "notes.txt", true},
    {"notes.txt", "notes.txz", false},
    {"*a*b*c", "xxaxxbxxc", true},
    {"*a*b*c", "xxaxxbxxcx", false},
    {"a*", "a", true},
    {"**", "", true},
    {"*?", "", false},
    {"*?*", "x", true},
    {"[ab]", "a", false},  // brackets are ordinary bytes
    {"[ab]", "[ab]", true},
    {"\\*", "\\x", true},  // and so is the backslash
    {"\xe0*", "\xe0\xe1.txt", true},
    {"*.t?t", "a.txt", true},
    {"*.t?t", "a.tt", false},
};

TEST(WildcardMatch, Table) {
  for (const MatchCase& c : MatchCases) {
    EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.matches)
        << "pattern \"" << c.pattern << "\", name \"" << c.name << "\"";
  }
}

TEST(WildcardMatch, ManyStarsOnALongMismatchFinishQuickly) {
  std::string pattern;
  for (int i = 0; i < 60; ++i) pattern += "*a";
  pattern += "b";
  EXPECT_FALSE(WildcardMatch(pattern.c_str(), std::string(4000, 'a').c_str()));
}

}  // namespace
