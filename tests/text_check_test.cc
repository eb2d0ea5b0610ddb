// The look at a text's kind against its rules written out plainly, a byte
// at a time, on texts dense and sparse with letters, taken in pieces of
// every size: the pairs and the score it counts, and so the kind it tells,
// are the same. Then real sentences in each code page, and the marks of
// UTF-16.
#include <math.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convert/text_check.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The rule of the pairs: among the pairs of two different adjacent bytes
// of 0x80 and above, those both letters of code page 866 (0x80-0xAF,
// 0xE0-0xF7) with one that 1251 has no letter or word mark at count for
// 866; else those both letters or word marks of 1251 with one that is no
// letter of 866 count for 1251; the first 64 such pairs are counted.
// 1251's letters are 0xC0 and above and those of the string below; its
// word marks, „ … ‘ ’ “ ” « ».
struct Counts {
  unsigned dos = 0, windows = 0;
};

Counts ByTheRule(const Bytes& text) {
  const std::string below = "\x80\x81\x83\x8a\x8c\x8d\x8e\x8f\x90\x9a\x9c\x9d\x9e\x9f\xa1\xa2\xa3\xa5\xa8\xaa\xaf"
                            "\xb2\xb3\xb4\xb8\xba\xbc\xbd\xbe\xbf";  // ЂЃѓЉЊЌЋЏђљњќћџЎўЈҐЁЄЇІіґёєјЅѕї
  const std::string marks = "\x84\x85\x91\x92\x93\x94\xab\xbb";
  auto dosLetter = [](int b) { return (b >= 0x80 && b <= 0xAF) || (b >= 0xE0 && b <= 0xF7); };
  auto windowsLetter = [&](int b) {
    return b >= 0xC0 || below.find(static_cast<char>(b)) != std::string::npos ||
           marks.find(static_cast<char>(b)) != std::string::npos;
  };
  auto dosOnly = [&](int b) { return dosLetter(b) && !windowsLetter(b); };
  auto windowsOnly = [&](int b) { return windowsLetter(b) && !dosLetter(b); };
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

// The order of the Russian letters (ё aside) at 0xC0-0xDF in KOI8-R, the
// capitals following at 0xE0-0xFF, and how many of 10,000 letters of
// Russian text each is, а to я.
const char* const KoiOrder = "юабцдефгхийклмнопярстужвьызшэщчъ";
const int PerTenThousand[32] = {801, 159, 454, 170, 298, 845, 94, 165, 735, 121, 349, 440, 321, 670, 1097, 281,
                                473, 547, 626, 262, 26,  97,  48, 144, 73,  36,  4,   190, 174, 32,  64,  201};

// The letters of a string of UTF-8 cyrillic letters, 0 for а to 31 for я.
std::vector<int> LettersOf(const std::string& utf8) {
  std::vector<int> letters;
  for (size_t i = 0; i + 1 < utf8.size(); i += 2) {
    int code = (utf8[i] & 0x1F) << 6 | (utf8[i + 1] & 0x3F);
    letters.push_back(code - 0x430);
  }
  return letters;
}

// The rule of KOI8-R: each byte of 0xC0 and above is a letter, 1251's
// (А-Я, а-я) and KOI8-R's (ю-ъ, Ю-Ъ, as above); the score adds, letter by
// letter, 16 ln of the count of the KOI8-R letter less that of the 1251
// one, each rounded, until it reaches 64 * 16, falls to -32 * 16 or has
// taken 512 letters. The text is KOI8-R when it reached 64 * 16 with at least 8
// different bytes among the letters taken.
struct Score {
  int score = 0;
  unsigned letters = 0;
  std::set<unsigned char> different;
};

Score ScoreByTheRule(const Bytes& text) {
  std::vector<int> koi = LettersOf(KoiOrder);
  auto weight = [](int letter) { return static_cast<int>(lround(16 * log(PerTenThousand[letter]))); };
  Score s;
  for (unsigned char b : text) {
    if (s.score >= 1024 || s.score <= -512 || s.letters == 512) break;
    if (b < 0xC0) continue;
    s.score += weight(koi[b & 31]) - weight(b & 31);
    ++s.letters;
    s.different.insert(b);
  }
  return s;
}

// A text in a code page: ASCII as is, the cyrillic letters (А-я, Ё, ё) and
// the few marks used here by that code page's table.
enum class Page { k1251, k866, kKoi8R };

Bytes Encode(const std::string& utf8, Page page) {
  std::vector<int> koi = LettersOf(KoiOrder);
  Bytes out;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    int code = 0, length = lead >= 0xE0 ? 3 : 2;
    code = lead & (length == 3 ? 0x0F : 0x1F);
    for (int k = 1; k < length; ++k) code = code << 6 | (utf8[i + k] & 0x3F);
    i += length;
    if (code >= 0x410 && code <= 0x44F) {
      int letter = (code - 0x410) % 32, capital = code < 0x430;
      int koiAt = 0;
      while (koi[koiAt] != letter) ++koiAt;
      out.push_back(static_cast<unsigned char>(
          page == Page::k1251  ? (capital ? 0xC0 : 0xE0) + letter
          : page == Page::k866 ? (capital ? 0x80 + letter : letter < 16 ? 0xA0 + letter : 0xE0 + letter - 16)
                               : (capital ? 0xE0 : 0xC0) + koiAt));
    } else if (code == 0x401 || code == 0x451) {  // Ё ё
      bool capital = code == 0x401;
      out.push_back(page == Page::k1251 ? (capital ? 0xA8 : 0xB8) : page == Page::k866 ? (capital ? 0xF0 : 0xF1)
                                                                                      : (capital ? 0xB3 : 0xA3));
    } else {  // « » … in 1251; none of the tests asks another code page for them
      EXPECT_EQ(page, Page::k1251) << code;
      out.push_back(code == 0xAB ? 0xAB : code == 0xBB ? 0xBB : 0x85);
    }
  }
  return out;
}

Bytes Repeated(const Bytes& text, int times) {
  Bytes out;
  for (int k = 0; k < times; ++k) out.insert(out.end(), text.begin(), text.end());
  return out;
}

// Bytes drawn from `alphabet`, so that pairs meet as often as it makes them.
Bytes Text(std::mt19937& random, const std::string& alphabet, size_t length) {
  Bytes text(length);
  for (unsigned char& byte : text) byte = static_cast<unsigned char>(alphabet[random() % alphabet.size()]);
  return text;
}

// The check of `text`, taken whole, or in random pieces of 1 to 20 bytes.
TextCheck Checked(const Bytes& text, std::mt19937* pieces = nullptr) {
  TextCheck check;
  for (size_t at = 0; at < text.size();) {
    size_t take = pieces != nullptr ? 1 + (*pieces)() % 20 : text.size();
    if (take > text.size() - at) take = text.size() - at;
    CheckText(&check, text.data() + at, take);
    at += take;
  }
  return check;
}

TEST(TextCheck, CountsThePairsAndTheScoreOfTheRulesWhereverThePiecesEnd) {
  struct Case {
    const char* name;
    std::string alphabet;
  } cases[] = {
      // Letters both code pages write words with (no pair counts), as long
      // runs go on.
      {"shared letters", std::string("ab \r\n") + "\xe0\xe1\xf2\xa8\xab"},
      {"866 text", std::string("a ") + "\x80\x82\xa0\xaf\xe0\xe5\xf7"},
      {"1251 text", std::string("a ") + "\xc0\xdf\xe0\xe5\xf8\xff\xa8\xb8"},
      {"KOI8-R text", std::string("a ") + "\xc1\xc5\xcf\xd4\xce\xe1\xf2\xfa"},
      {"both, and repeats", std::string("\x80\x80\xc0\xc0\xe0\xe0\xf0\xb0")},
      {"sparse in ASCII", std::string(40, 'x') + "\x81\xc1\xe1"},
      // Each side of every edge between a code page's own letters and the
      // rest: Ё and ё, 1251's letters below А and its word marks, among
      // 866's letters and its box drawings.
      {"edges of the classes",
       std::string(" ") + "\xaf\xb0\xbf\xc0\xdf\xe0\xf7\xf8\xa8\xb8\xab\xbb\x85\x82\x84\xb3\xb5"},
      {"1251 below A",
       std::string("\xe0\xf8 ") + "\x80\x81\x82\x83\x8a\x8b\x90\x91\x9a\x9b\xa0\xa1\xa4\xa5\xb2\xb3\xb9\xbc"},
      // Long runs with no letter of one code page alone, which the check
      // skips, and now and then one, alone or beside another.
      {"rare among shared letters", std::string(30, '\xe0') + "\xb0\xf7\xb8 ab\r\n" + "\x80\xc0\xff"},
      // Letters all in one case of one reading, to both margins and past
      // the letters looked at.
      {"one reading's capitals", std::string("\xc0\xc5\xce\xcf\xd2\xd1")},
      {"near the margins", std::string(" \xcf\xd4\xee\xef\xc1 ")},
      {"undecided to the last letter", std::string("\xee\xee\xee\xcf a")},
  };
  std::mt19937 random(866);
  for (const Case& c : cases) {
    for (size_t length : {1u, 2u, 7u, 8u, 9u, 15u, 16u, 17u, 100u, 1000u, 5000u}) {
      for (int round = 0; round < 20; ++round) {
        Bytes text = Text(random, c.alphabet, length);
        Counts expected = ByTheRule(text);
        Score score = ScoreByTheRule(text);
        for (bool pieces : {false, true}) {
          TextCheck check = Checked(text, pieces ? &random : nullptr);
          ASSERT_EQ(check.dosPairs, expected.dos) << c.name << ", " << length << " bytes, pieces " << pieces;
          ASSERT_EQ(check.windowsPairs, expected.windows) << c.name << ", " << length << " bytes, pieces " << pieces;
          ASSERT_EQ(check.koiScore, score.score) << c.name << ", " << length << " bytes, pieces " << pieces;
          ASSERT_EQ(check.koiLetters, score.letters) << c.name << ", " << length << " bytes, pieces " << pieces;
          ASSERT_EQ(__builtin_popcountll(check.koiSeen), static_cast<int>(score.different.size()))
              << c.name << ", " << length << " bytes, pieces " << pieces;
          if (expected.dos < 16) {  // else code page 866 comes first
            bool koi = score.score >= 1024 && score.different.size() >= 8;
            ASSERT_EQ(KindOf(check) == TextKind::kKoi8R, koi)
                << c.name << ", " << length << " bytes, pieces " << pieces;
          }
        }
      }
    }
  }
}

TEST(TextCheck, TellsDosTextFromItsFirstPairs) {
  // 866's own letter pairs, then 1251's: the first 64 decide.
  Bytes dos, text;
  for (int k = 0; k < 70; ++k) dos.insert(dos.end(), {0x82, 0x86, ' '});
  text = dos;
  for (int k = 0; k < 100; ++k) text.insert(text.end(), {0xC0, 0xC1, ' '});
  EXPECT_EQ(KindOf(Checked(text)), TextKind::kDos866);
  // The same with 1251's pairs first.
  Bytes windows(text.begin() + static_cast<long>(dos.size()), text.end());
  windows.insert(windows.end(), dos.begin(), dos.end());
  EXPECT_EQ(KindOf(Checked(windows)), TextKind::kWindows1251);
}

// Some plain Russian, a few hundred letters.
const std::string Prose =
    "Утром над рекой стоял густой туман, и рыбаки долго не решались выйти на лодках. Старик сидел у окна, пил "
    "горячий чай и рассказывал внукам, как в молодости ходил на север за рыбой. Тогда не было ни моторов, ни "
    "хороших сетей, зато была сила и терпение. К полудню туман рассеялся, солнце осветило берег, и над водой "
    "закричали чайки.\r\n";
const std::string Capitals =
    "УТРОМ НАД РЕКОЙ СТОЯЛ ГУСТОЙ ТУМАН, И РЫБАКИ ДОЛГО НЕ РЕШАЛИСЬ ВЫЙТИ НА ЛОДКАХ. СТАРИК СИДЕЛ У ОКНА, ПИЛ "
    "ГОРЯЧИЙ ЧАЙ И РАССКАЗЫВАЛ ВНУКАМ, КАК В МОЛОДОСТИ ХОДИЛ НА СЕВЕР ЗА РЫБОЙ.\r\n";

TEST(TextCheck, TellsRealTextsByTheirCodePage) {
  Bytes late(100000, 'x');
  Bytes koiProse = Encode(Prose, Page::kKoi8R);
  late.insert(late.end(), koiProse.begin(), koiProse.end());
  struct Case {
    const char* name;
    Bytes text;
    TextKind kind;
  } cases[] = {
      {"prose in 1251", Encode(Prose, Page::k1251), TextKind::kWindows1251},
      {"capitals in 1251", Encode(Capitals, Page::k1251), TextKind::kWindows1251},
      {"prose in KOI8-R", koiProse, TextKind::kKoi8R},
      {"capitals in KOI8-R", Encode(Capitals, Page::kKoi8R), TextKind::kKoi8R},
      {"KOI8-R after much ASCII", late, TextKind::kKoi8R},
      {"prose in 866", Encode(Prose, Page::k866), TextKind::kDos866},
      // Too few letters to be plain, or too few different ones: б in 1251
      // is KOI8-R's А, but "ААА" is no Russian either.
      {"a word in KOI8-R", Encode("Привет!", Page::kKoi8R), TextKind::kWindows1251},
      {"one letter over and over", Bytes(1000, 0xE1), TextKind::kWindows1251},
      {"a few letters over and over", Repeated(Encode("пух ", Page::k1251), 100), TextKind::kWindows1251},
      // Pairs that 866 reads as letters, but 1251 as letters or as marks
      // against a word too: Ё and а-п, « and Ё, а-ч and the ellipsis.
      {"Ё lines", Repeated(Encode("Ёлка стоит в углу\r\n", Page::k1251), 40), TextKind::kWindows1251},
      {"«Ё» lines", Repeated(Encode("«Ёлка» стоит в углу.\r\n", Page::k1251), 40), TextKind::kWindows1251},
      {"ellipses", Repeated(Encode("и снова… и снова ветер… за рекой…\r\n", Page::k1251), 40),
       TextKind::kWindows1251},
      {"Ё lines in 866", Repeated(Encode("Ёлка стоит в углу\r\n", Page::k866), 40), TextKind::kDos866},
  };
  std::mt19937 random(1489);
  for (const Case& c : cases) {
    EXPECT_EQ(KindOf(Checked(c.text)), c.kind) << c.name;
    EXPECT_EQ(KindOf(Checked(c.text, &random)), c.kind) << c.name << ", in pieces";
  }
}

// A text that would be no text for its zero bytes is UTF-16 when it starts
// with a byte-order mark, in either order; without zero bytes a mark
// alone tells nothing: FF FE is also 1251's яю, as in меняю.
TEST(TextCheck, AByteOrderMarkAtTheStartMakesUtf16OfATextWithZeroBytes) {
  Bytes cyrillic = {0xFE, 0xFF};  // П, 3000 times, and a blank
  Bytes letters = Repeated({0x04, 0x1F}, 3000);
  cyrillic.insert(cyrillic.end(), letters.begin(), letters.end());
  cyrillic.insert(cyrillic.end(), {0x00, 0x20});
  struct Case {
    const char* name;
    Bytes text;
    TextKind kind;
  } cases[] = {
      {"little-endian", {0xFF, 0xFE, 'h', 0, 'i', 0, 0x1F, 0x04}, TextKind::kUtf16},
      {"big-endian", {0xFE, 0xFF, 0, 'h', 0, 'i', 0x04, 0x1F}, TextKind::kUtf16},
      {"a blank far on", cyrillic, TextKind::kUtf16},
      {"the mark alone", {0xFF, 0xFE}, TextKind::kWindows1251},
      {"1251 text cut after меня", {0xFF, 0xFE, 0xF9, 0xE8, 0xE9, ' ', 0xE4, 0xEE, 0xEC}, TextKind::kWindows1251},
      {"half a mark", {0xFF}, TextKind::kWindows1251},
      {"a mark not at the start", {' ', 0xFF, 0xFE, 'h', 0}, TextKind::kBinary},
      {"the same byte twice", {0xFE, 0xFE, 'h', 0}, TextKind::kBinary},
      {"no mark", {'h', 0, 'i', 0}, TextKind::kBinary},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KindOf(Checked(c.text)), c.kind) << c.name;
    // The mark split between the first two pieces.
    TextCheck check;
    for (unsigned char byte : c.text) CheckText(&check, &byte, 1);
    EXPECT_EQ(KindOf(check), c.kind) << c.name << ", a byte at a time";
  }
}

}  // namespace
