// Name matching of the POSIX directory search.
#include <string>

#include <gtest/gtest.h>

#include "platform/posix/wildcard.h"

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
    // '?' is one character of a UTF-8 name, whatever its width
    {"?\xd0\xbb\xd0\xba\xd0\xb0.txt", "\xd0\x81\xd0\xbb\xd0\xba\xd0\xb0.txt", true},  // ?лка, Ёлка
    {"?", "\xd0\x81", true},                  // Ё, two bytes
    {"?", "\xe2\x82\xac", true},              // €, three
    {"?", "\xf0\x9f\x98\x80", true},          // an emoji, four
    {"??", "\xd0\x81", false},
    {"?a?b?", "\xd0\x81" "a\xe2\x82\xac" "bz", true},  // mixed widths
    {"?a?b?", "\xd0\x81" "a\xe2\x82\xac" "b", false},
    {"*?", "\xf0\x9f\x98\x80", true},
    {"*?*\x98\x80", "\xf0\x9f\x98\x80", true},  // the star takes the first bytes
    // and one byte where the name is not UTF-8 at that point
    {"?\xeb\xea\xe0.txt", "\xa8\xeb\xea\xe0.txt", true},  // ?лка, Ёлка in Windows-1251
    {"??", "\xd0\xd0", true},
    {"?", "\xc0\x80", false},               // an overlong form: two bytes, not one character
    {"??", "\xc0\x80", true},
    {"??", "\xed\xa0\x80", false},          // a surrogate: three single bytes
    {"???", "\xed\xa0\x80", true},
    {"????", "\xf4\x90\x80\x80", true},     // past U+10FFFF
    {"??", "\xe2\x82", true},               // a sequence cut short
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
