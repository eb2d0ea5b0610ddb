// Every translator this processor runs, held to the body rule as the
// format writes it out (ReferenceBody), on the inputs that break vector
// code: each byte value at each offset of several blocks, line ends at each
// offset and split between calls, every length up to 300, random mixes in
// random pieces. Input and output end right before a page that faults, so
// a read past the input or a store past the room TranslateBody documents
// ends the test.
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convert/rtf_format.h"
#include "convert/translators/byte_classes.h"
#include "convert/translators/translators.h"
#include "tests/expected_fragments.h"
#include "tests/guarded_memory.h"

namespace {

std::vector<const Translator*> Running() {
  std::vector<const Translator*> running;
  for (size_t t = 0; t < TranslatorCount; ++t) {
    if (Translators[t].runs()) running.push_back(&Translators[t]);
  }
  return running;
}

// Translates `input` in one call, input and output each flush against a
// guard page (made once: the largest input here is 400 bytes). The
// translator's measure of the same input, from the same *afterCR, must be
// what it produces, and leave *afterCR as the translation does.
std::string Translate(const Translator& translator, const std::string& input, bool* afterCR) {
  constexpr size_t Most = 512;
  static GuardedMemory in(Most);
  static GuardedMemory out(Most * sizeof(Fragment));
  if (input.size() > Most) ADD_FAILURE() << "input too long for the guarded memory";
  unsigned char* start = in.bytes() + Most - input.size();
  char* room = reinterpret_cast<char*>(out.bytes()) + (Most - input.size()) * sizeof(Fragment);
  memcpy(start, input.data(), input.size());
  bool measuredAfterCR = *afterCR;
  size_t measured = translator.measure(start, input.size(), &measuredAfterCR);
  size_t produced = translator.translate(start, input.size(), afterCR, room);
  EXPECT_EQ(measured, produced) << translator.name << " measures " << testing::PrintToString(input);
  EXPECT_EQ(measuredAfterCR, *afterCR) << translator.name << " measures " << testing::PrintToString(input);
  return std::string(room, produced);
}

std::string Translate(const Translator& translator, const std::string& input) {
  bool afterCR = false;
  return Translate(translator, input, &afterCR);
}

// Long enough for two of the widest translator's stretches and a tail.
constexpr size_t Span = 140;

// Backgrounds for the bytes put in: each takes another path of the vector
// code (plain copies, lanes of escapes, pairs of CR LF, the table, the
// lanes spread out for line ends alone).
// Plain text of every letter in turn, so that a byte out of place shows.
std::string Letters() {
  std::string letters(Span, 'a');
  for (size_t k = 0; k < Span; ++k) letters[k] = static_cast<char>('A' + k % 58);
  for (char& c : letters) c = (c == '\\' || c == '{' || c == '}') ? '.' : c;
  return letters;
}

const std::string Backgrounds[] = {
    Letters(),
    std::string(Span, '\xe0'),
    [] {
      std::string mixed;
      while (mixed.size() < Span) mixed += "a \xcf\xf0\xe8\r\n\xe2\xe5\xf2, b\xab";
      return mixed.substr(0, Span);
    }(),
    // Short lines, most ended by an LF or a CR alone, some by pairs.
    [] {
      std::string lines;
      while (lines.size() < Span) lines += "\xe0\n\n a\r\xf2\r\n\n\x01" "b\n\r\\";
      return lines.substr(0, Span);
    }(),
};

TEST(Translators, TheProcessorRunsTheScalarOneAtLeast) {
  std::vector<const Translator*> running = Running();
  ASSERT_FALSE(running.empty());
  EXPECT_STREQ(running.front()->name, "scalar");
  for (const Translator* t : running) std::printf("  runs %s\n", t->name);
}

// The table lists what a build for this kind of processor has, in order of
// what each needs of the processor: a build that left one out (a file not
// built, a definition not passed) would pass every other test here, on the
// translators it kept.
TEST(Translators, TheTableHoldsWhatABuildForThisProcessorHas) {
#if defined(__x86_64__)
  const std::vector<std::string> built = {"scalar", "sse2", "ssse3", "avx2", "avx512"};
#elif defined(__i386__)
  const std::vector<std::string> built = {"scalar", "sse2", "ssse3", "avx2"};
#else
  const std::vector<std::string> built = {"scalar"};
#endif
  std::vector<std::string> names;
  for (size_t t = 0; t < TranslatorCount; ++t) names.push_back(Translators[t].name);
  EXPECT_EQ(names, built);
}

TEST(Translators, EveryByteAtEveryOffset) {
  for (const Translator* translator : Running()) {
    for (const std::string& background : Backgrounds) {
      for (size_t at = 0; at < background.size(); ++at) {
        for (int byte = 0; byte < 256; ++byte) {
          std::string input = background;
          input[at] = static_cast<char>(byte);
          ASSERT_EQ(Translate(*translator, input), ReferenceBody(input))
              << translator->name << ": byte " << byte << " at " << at;
        }
      }
    }
  }
}

TEST(Translators, LineEndsAtEveryOffsetAndSplitBetweenCalls) {
  const std::string ends[] = {"\r", "\n", "\r\n", "\n\r", "\r\r\n", "\r\n\r\n"};
  for (const Translator* translator : Running()) {
    for (const std::string& background : {Backgrounds[0], Backgrounds[1], Backgrounds[3]}) {
      for (const std::string& end : ends) {
        for (size_t at = 0; at + end.size() <= Span; ++at) {
          std::string input = background.substr(0, Span);
          input.replace(at, end.size(), end);
          std::string expected = ReferenceBody(input);
          for (size_t split = 0; split <= input.size(); ++split) {
            bool afterCR = false;
            std::string body = Translate(*translator, input.substr(0, split), &afterCR);
            body += Translate(*translator, input.substr(split), &afterCR);
            ASSERT_EQ(body, expected) << translator->name << ": " << testing::PrintToString(end)
                                      << " at " << at << ", split at " << split;
          }
        }
      }
    }
  }
}

// A line end and a byte the lanes cannot take, each at every offset: a pair
// across the halves of a stretch with either half going through the table,
// a CR ending a stretch whose LF starts the next.
TEST(Translators, LineEndsBesideBytesTheLanesCannotTake) {
  for (const Translator* translator : Running()) {
    for (const std::string& background : {Backgrounds[0], Backgrounds[1]}) {
      for (const std::string& end : {std::string("\r\n"), std::string("\r")}) {
        for (char other : {'\xb8', '\t'}) {
          for (size_t at = 0; at + end.size() <= Span; ++at) {
            for (size_t otherAt = 0; otherAt < Span; ++otherAt) {
              if (otherAt >= at && otherAt < at + end.size()) continue;
              std::string input = background.substr(0, Span);
              input.replace(at, end.size(), end);
              input[otherAt] = other;
              ASSERT_EQ(Translate(*translator, input), ReferenceBody(input))
                  << translator->name << ": " << testing::PrintToString(input);
            }
          }
        }
      }
    }
  }
}

// A line end beside several bytes the lanes cannot take, as many as send
// a 32-byte stretch through its halves: the pair across the halves with
// the bytes all in one half or spread over both.
TEST(Translators, LineEndsBesideSeveralBytesTheLanesCannotTake) {
  const std::string others[] = {"\t\t\t", "\t\xb8\t\xb8", "\t a \xb8 \x91"};
  for (const Translator* translator : Running()) {
    for (const std::string& end : {std::string("\r\n"), std::string("\r")}) {
      for (const std::string& other : others) {
        for (size_t at = 0; at + end.size() <= 80; ++at) {
          for (size_t otherAt = 0; otherAt + other.size() <= 80; ++otherAt) {
            std::string input = Backgrounds[1].substr(0, 80);
            input.replace(otherAt, other.size(), other);
            input.replace(at, end.size(), end);
            ASSERT_EQ(Translate(*translator, input), ReferenceBody(input))
                << translator->name << ": " << testing::PrintToString(input);
          }
        }
      }
    }
  }
}

TEST(Translators, EveryLengthUpTo300) {
  std::mt19937 random(866);
  for (const Translator* translator : Running()) {
    for (size_t length = 0; length <= 300; ++length) {
      for (const std::string& background : Backgrounds) {
        std::string input;
        while (input.size() < length) input += background;
        input.resize(length);
        if (length > 0) input[random() % length] = static_cast<char>(random() % 256);
        ASSERT_EQ(Translate(*translator, input), ReferenceBody(input))
            << translator->name << ": " << length << " bytes";
      }
    }
  }
}

TEST(Translators, RandomMixesInRandomPieces) {
  const std::string alphabet = "abc xyz.,\r\n\t\\{}|~\xe0\xe1\xab\xbb\x97\xb8\xcf\xf0\r\n\r\n";
  for (const Translator* translator : Running()) {
    std::mt19937 random(1251);
    for (int round = 0; round < 3000; ++round) {
      std::string input(random() % 400, '\0');
      int mix = round % 3;
      for (char& c : input) {
        int pick = static_cast<int>(random() % 8);
        c = mix == 0   ? static_cast<char>(random() % 256)
            : mix == 1 ? alphabet[random() % alphabet.size()]
                       : (pick == 0 ? alphabet[random() % alphabet.size()]
                                    : static_cast<char>(0xc0 + random() % 64));
      }
      bool afterCR = false;
      std::string body;
      for (size_t at = 0; at < input.size();) {
        size_t piece = 1 + random() % 100;
        body += Translate(*translator, input.substr(at, piece), &afterCR);
        at += piece;
      }
      ASSERT_EQ(body, ReferenceBody(input)) << translator->name << ": " << testing::PrintToString(input);
    }
  }
}

// Plain text with two line ends at every two places, as English is, CR LF
// pairs and CRs and LFs alone in every order, up to a block apart: the
// vector translators store such a stretch with its marks put in, without a
// branch on how many there are or of what kind, a pair split by a
// stretch's end included. The text
// is long enough for plain text's longer steps after the first stretch
// (AVX2: 64 bytes), and in a second text a tab late in it sends the step
// that holds it another way, a pair split before it included. A third
// starts with a Cyrillic letter, which the AVX2 translator takes for
// Cyrillic text, whose plain stretches go through its lanes.
TEST(Translators, TwoLineEndsAtEveryTwoPlaces) {
  const size_t length = 232;
  std::string letters;
  while (letters.size() < length) letters += Letters();
  letters.resize(length);
  std::string tabbed = letters;
  tabbed[200] = '\t';
  std::string cyrillicFirst = letters;
  cyrillicFirst[0] = '\xe0';
  const std::string ends[] = {"\r\n", "\n", "\r"};
  for (const Translator* translator : Running()) {
    for (const std::string& text : {letters, tabbed, cyrillicFirst}) {
      // (With the tab, the ends near the blocks before its own; after the
      // letter, those of its first stretches.)
      size_t from = text == tabbed ? 128 : 0, to = text == cyrillicFirst ? 100 : length;
      for (const std::string& firstEnd : ends) {
        for (const std::string& secondEnd : ends) {
          for (size_t first = from; first + 2 <= length && first < to; ++first) {
            // (Further apart they are taken one at a time.)
            for (size_t second = first + firstEnd.size(); second + 2 <= length && second < first + 70; ++second) {
              std::string input = text;
              input.replace(first, firstEnd.size(), firstEnd);
              input.replace(second, secondEnd.size(), secondEnd);
              ASSERT_EQ(Translate(*translator, input), ReferenceBody(input))
                  << translator->name << ": " << testing::PrintToString(input);
            }
          }
        }
      }
    }
  }
}

// The ASCII run ends at the first byte of 0x80 or more, at each offset of
// every length, and at the input's end, flush against the guard page.
TEST(Translators, AsciiRunsEndAtTheFirstHighByte) {
  constexpr size_t Most = 300;
  static GuardedMemory in(Most);
  for (const Translator* translator : Running()) {
    for (size_t n = 0; n <= Most; ++n) {
      unsigned char* start = in.bytes() + Most - n;
      for (size_t high = 0; high <= n; ++high) {  // n: none
        memset(start, 'a', n);
        if (high < n) start[high] = static_cast<unsigned char>(0x80 + high % 128);
        ASSERT_EQ(translator->ascii(start, n), high) << translator->name << ": " << n << " bytes";
      }
    }
  }
}

// A run outside a class ends at the first byte of the class, at each
// offset of every length, with more of them after it, and at the input's
// end, flush against the guard page: for classes of one byte (the lowest,
// the highest) and of many rows, among bytes of every value outside them.
constexpr bool IsZero(int b) { return b == 0; }
constexpr bool IsTop(int b) { return b == 0xFF; }
constexpr bool IsSpread(int b) { return b == '\t' || b == '\\' || (b >= 0x80 && b <= 0xAF) || b >= 0xF8 || b == 'z'; }

TEST(Translators, RunsOutsideAClassEndAtItsFirstByte) {
  constexpr Classified Sets[] = {Classify(IsZero), Classify(IsTop), Classify(IsSpread)};
  bool (*const members[])(int) = {IsZero, IsTop, IsSpread};
  constexpr size_t Most = 200;
  static GuardedMemory in(Most);
  for (const Translator* translator : Running()) {
    for (size_t c = 0; c < 3; ++c) {
      ASSERT_TRUE(Sets[c].fits);
      std::vector<unsigned char> outside, inside;
      for (int b = 0; b < 256; ++b) (members[c](b) ? inside : outside).push_back(static_cast<unsigned char>(b));
      for (size_t n = 0; n <= Most; ++n) {
        unsigned char* start = in.bytes() + Most - n;
        for (size_t at = 0; at <= n; ++at) {  // n: none
          for (size_t k = 0; k < n; ++k) start[k] = outside[(k + at + n) % outside.size()];
          // Members again past the first, which ends the run.
          for (size_t k = at; k < n; k += 1 + (k + n) % 3) start[k] = inside[(k + n) % inside.size()];
          ASSERT_EQ(translator->outside(Sets[c].tables, start, n), at)
              << translator->name << ", class " << c << ": " << n << " bytes";
        }
      }
    }
  }
}

TEST(Translators, OneCanBeForcedAndTheFastestIsTheDefault) {
  std::vector<const Translator*> running = Running();
  EXPECT_STREQ(TranslatorInUse(), running.back()->name);
  for (const Translator* translator : running) {
    ASSERT_TRUE(UseTranslator(translator->name));
    EXPECT_STREQ(TranslatorInUse(), translator->name);
    bool afterCR = false;
    char out[4 * sizeof(Fragment)];
    EXPECT_EQ(std::string(out, TranslateBody(reinterpret_cast<const unsigned char*>("a\xe0\r\n"), 4,
                                             &afterCR, out)),
              "a\\'e0\\par\r\n");
  }
  EXPECT_FALSE(UseTranslator("no such translator"));
  EXPECT_TRUE(UseTranslator(running.back()->name));
}

// One the build has but the processor does not run (under qemu's older
// models) cannot be forced, and the one in use stays.
TEST(Translators, OneThisProcessorDoesNotRunCannotBeForced) {
  ASSERT_TRUE(UseTranslator("scalar"));
  for (size_t t = 0; t < TranslatorCount; ++t) {
    if (Translators[t].runs()) continue;
    EXPECT_FALSE(UseTranslator(Translators[t].name)) << Translators[t].name;
    EXPECT_STREQ(TranslatorInUse(), "scalar");
  }
  EXPECT_TRUE(UseTranslator(Running().back()->name));
}

}  // namespace
