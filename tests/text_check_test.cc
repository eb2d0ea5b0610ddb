// The look at a text's kind against its rule written out plainly, a byte
// at a time, on texts dense and sparse with letters, taken in pieces of
// every size: the pairs it counts, and so the kind it tells, are the same.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convert/text_check.h"

namespace {

// The rule: among the pairs of two different adjacent bytes of 0x80 and
// above, those both letters of code page 866 with one of its own (0x80-0xAF)
// count for 866; else those both letters of 1251 (0xC0 and above, Ё, ё)
// with one of its own (0xC0-0xDF, 0xF8 and above) for 1251; the first 64
// such pairs are counted.
struct Counts {
  unsigned dos = 0, windows = 0;
};

Counts ByTheRule(const std::vector<unsigned char>& text) {
  auto dosLetter = [](int b) { return (b >= 0x80 && b <= 0xAF) || (b >= 0xE0 && b <= 0xF7); };
  auto dosOnly = [](int b) { return b >= 0x80 && b <= 0xAF; };
  auto windowsLetter = [](int b) { return b >= 0xC0 || b == 0xA8 || b == 0xB8; };
  auto windowsOnly = [](int b) { return (b >= 0xC0 && b <= 0xDF) || b >= 0xF8; };
  Counts counts;
  for (size_t i = 1; i < text.size() && counts.dos + counts.windows < 64; ++i) {
    int a = text[i - 1], b = text[i];
    if (a < 0x80 || b < 0x80 || a == b) continue;
    if (dosLetter(a) && dosLetter(b) && (dosOnly(a) || dosOnly(b))) {
      ++counts.dos;
    } else if (windowsLetter(a) && windowsLetter(b) && (windowsOnly(a) || windowsOnly(b))) {
      ++counts.windows;
    }
  }
  return counts;
}

// Bytes drawn from `alphabet`, so that pairs meet as often as it makes them.
std::vector<unsigned char> Text(std::mt19937& random, const std::string& alphabet, size_t length) {
  std::vector<unsigned char> text(length);
  for (unsigned char& byte : text) byte = static_cast<unsigned char>(alphabet[random() % alphabet.size()]);
  return text;
}

TEST(TextCheck, CountsThePairsOfTheRuleWhereverThePiecesEnd) {
  struct Case {
    const char* name;
    std::string alphabet;
  } cases[] = {
      // Letters both code pages have (no pair counts), as long runs go on.
      {"shared letters", std::string("ab \r\n") + "\xe0\xe1\xf2"},
      {"866 text", std::string("a ") + "\x80\x81\xa0\xaf\xe0\xe5\xf7"},
      {"1251 text", std::string("a ") + "\xc0\xdf\xe0\xe5\xf8\xff\xa8\xb8"},
      {"both, and repeats", std::string("\x80\x80\xc0\xc0\xe0\xe0\xf0\xb0")},
      {"sparse in ASCII", std::string(40, 'x') + "\x81\xc1\xe1"},
      // Each side of every edge between a code page's own letters and the
      // rest, with Ё and ё, which 866 draws boxes with.
      {"edges of the classes", std::string(" ") + "\xaf\xb0\xbf\xc0\xdf\xe0\xf7\xf8\xa8\xb8"},
      // Long runs with no letter of one code page alone, which the check
      // skips, and now and then one, alone or beside another.
      {"rare among shared letters", std::string(30, '\xe0') + "\xb0\xf7\xb8 ab\r\n" + "\x80\xc0\xff"},
  };
  std::mt19937 random(866);
  for (const Case& c : cases) {
    for (size_t length : {1u, 2u, 7u, 8u, 9u, 15u, 16u, 17u, 100u, 1000u, 5000u}) {
      for (int round = 0; round < 20; ++round) {
        std::vector<unsigned char> text = Text(random, c.alphabet, length);
        Counts expected = ByTheRule(text);
        // Whole, then in random pieces.
        for (bool pieces : {false, true}) {
          TextCheck check;
          for (size_t at = 0; at < text.size();) {
            size_t take = pieces ? 1 + random() % 20 : text.size();
            if (take > text.size() - at) take = text.size() - at;
            CheckText(&check, text.data() + at, take);
            at += take;
          }
          ASSERT_EQ(check.dosPairs, expected.dos) << c.name << ", " << length << " bytes, pieces " << pieces;
          ASSERT_EQ(check.windowsPairs, expected.windows) << c.name << ", " << length << " bytes, pieces " << pieces;
        }
      }
    }
  }
}

TEST(TextCheck, TellsDosTextFromItsFirstPairs) {
  // 866's own letter pairs, then 1251's: the first 64 decide.
  std::vector<unsigned char> dos, text;
  for (int k = 0; k < 70; ++k) dos.insert(dos.end(), {0x80, 0x81, ' '});
  text = dos;
  for (int k = 0; k < 100; ++k) text.insert(text.end(), {0xC0, 0xC1, ' '});
  TextCheck check;
  CheckText(&check, text.data(), text.size());
  EXPECT_EQ(KindOf(check), TextKind::kDos866);
  // The same with 1251's pairs first.
  std::vector<unsigned char> windows(text.begin() + static_cast<long>(dos.size()), text.end());
  windows.insert(windows.end(), dos.begin(), dos.end());
  TextCheck other;
  CheckText(&other, windows.data(), windows.size());
  EXPECT_EQ(KindOf(other), TextKind::kWindows1251);
}

}  // namespace
