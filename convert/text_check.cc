// The look at what kind of text an input is, taken piece by piece as it
// is translated.
#include "convert/text_check.h"

#include <stdint.h>
#include <string.h>

#include "convert/translators/byte_classes.h"
#include "convert/translators/translators.h"

namespace {

// Takes one byte into the UTF-8 sequence; false when it breaks the form
// (an overlong form, a surrogate or a code past U+10FFFF included).
bool Utf8Step(TextCheck* check, unsigned char byte) {
  if (check->pending > 0) {
    if (byte < check->low || byte > check->high) return false;
    check->low = 0x80;
    check->high = 0xBF;
    --check->pending;
    return true;
  }
  if (byte < 0x80) return true;
  check->multibyte = true;
  if (byte >= 0xC2 && byte <= 0xDF) {
    check->pending = 1;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    check->pending = 2;
    if (byte == 0xE0) check->low = 0xA0;
    if (byte == 0xED) check->high = 0x9F;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    check->pending = 3;
    if (byte == 0xF0) check->low = 0x90;
    if (byte == 0xF4) check->high = 0x8F;
  } else {
    return false;
  }
  return true;
}

void CheckUtf8(TextCheck* check, const unsigned char* bytes, size_t n) {
  for (size_t i = 0; i < n;) {
    if (check->pending == 0 && bytes[i] < 0x80) {  // a run of ASCII at once
      i += AsciiRun(bytes + i, n - i);
      if (i == n) return;
    }
    if (!Utf8Step(check, bytes[i])) {
      check->utf8 = false;
      return;
    }
    ++i;
  }
}

// The bytes each code page writes its words with, for the pairs: 866's
// letters (А-п, р-я, then Ё ё and the Ukrainian and Belarusian ones);
// 1251's letters (А-я, and below them Ё ё and the letters of the other
// Cyrillic languages: Ђ Ѓ ѓ Љ Њ Ќ Ћ Џ ђ љ њ ќ ћ џ Ў ў Ј Ґ Є Ї І і ґ є ј Ѕ ѕ ї),
// and the quotation marks and the ellipsis that stand against a word with
// no blank between („ … ‘ ’ “ ” « »), which 866 has as letters: «Ё reads
// "ли" in 866, and г… "уЕ".
constexpr bool DosLetter(int b) { return (b >= 0x80 && b <= 0xAF) || (b >= 0xE0 && b <= 0xF7); }

constexpr unsigned char WindowsLettersBelow[] = {0x80, 0x81, 0x83, 0x8A, 0x8C, 0x8D, 0x8E, 0x8F, 0x90, 0x9A,
                                                 0x9C, 0x9D, 0x9E, 0x9F, 0xA1, 0xA2, 0xA3, 0xA5, 0xA8, 0xAA,
                                                 0xAF, 0xB2, 0xB3, 0xB4, 0xB8, 0xBA, 0xBC, 0xBD, 0xBE, 0xBF};
constexpr unsigned char WindowsWordMarks[] = {0x84, 0x85, 0x91, 0x92, 0x93, 0x94, 0xAB, 0xBB};

template <size_t count>
constexpr bool Among(const unsigned char (&set)[count], int b) {
  for (unsigned char member : set) {
    if (member == b) return true;
  }
  return false;
}

constexpr bool WindowsLetter(int b) {
  return b >= 0xC0 || Among(WindowsLettersBelow, b) || Among(WindowsWordMarks, b);
}

// A letter of one code page alone: one the other does not write words
// with. A pair of bytes both write words with (Ёл, «Ё, а-ч and р-я) tells
// nothing.
constexpr bool DosOnly(int b) { return DosLetter(b) && !WindowsLetter(b); }
constexpr bool WindowsOnly(int b) { return WindowsLetter(b) && !DosLetter(b); }

// What a byte of 0x80 and above is, for the pairs: a letter in 866, one
// in 866 alone, a letter in 1251, one in 1251 alone, and one of either
// alone at the high bit, as the words below mark bytes. A pair counts for
// a code page when both bytes are its letters and one is its alone.
enum : unsigned char { kDosLetter = 1, kDosOnly = 2, kWindowsLetter = 4, kWindowsOnly = 8, kAlone = 0x80 };

struct PairClasses {
  unsigned char of[256];
};

constexpr PairClasses BuildPairClasses() {
  PairClasses classes{};
  for (int b = 0x80; b < 256; ++b) {
    bool alone = DosOnly(b) || WindowsOnly(b);
    classes.of[b] = static_cast<unsigned char>((DosLetter(b) ? kDosLetter : 0) | (DosOnly(b) ? kDosOnly : 0) |
                                               (WindowsLetter(b) ? kWindowsLetter : 0) |
                                               (WindowsOnly(b) ? kWindowsOnly : 0) | (alone ? kAlone : 0));
  }
  return classes;
}

constexpr PairClasses Classes = BuildPairClasses();

// Enough pairs of letters to tell the code pages apart.
constexpr unsigned DecidingPairs = 64;

// Counts the pair of `before` and `byte`, both 0x80 and above, if only one
// of the code pages makes it. A pair of one byte twice is left out: a rule
// of dashes is no word.
void CountPair(int before, int byte, unsigned* dos, unsigned* windows) {
  if (before == byte) return;
  unsigned both = Classes.of[before] & Classes.of[byte], either = Classes.of[before] | Classes.of[byte];
  if ((both & kDosLetter) && (either & kDosOnly)) {
    ++*dos;
  } else if ((both & kWindowsLetter) && (either & kWindowsOnly)) {
    ++*windows;
  }
}

// The bytes a pair that counts must hold one of, for RunOutside: a pair of
// two others never counts, so the check skips to the next of these.
constexpr bool AloneByte(int b) { return (Classes.of[b] & kAlone) != 0; }
constexpr Classified AloneClass = Classify(AloneByte);
static_assert(AloneClass.fits, "the letters of one code page alone take more than eight rows");
constexpr NibbleClass AloneLetters = AloneClass.tables;

constexpr bool Holds(const NibbleClass& set, bool (*member)(int)) {
  for (int b = 0; b < 256; ++b) {
    if (InSet(set, static_cast<unsigned char>(b)) != member(b)) return false;
  }
  return true;
}
static_assert(Holds(AloneLetters, AloneByte), "AloneLetters holds exactly the letters of one code page alone");

// Of eight bytes, the high bit of each letter of one code page alone.
// Below 0xC0 the sets are too ragged for bit tests to find them, so there
// a byte at a time; 0xC0 and above, where Russian has nearly all its
// letters, they are 1251's А-Я and ш-я: bit 6 set and bit 5 clear, or
// bits 5, 4 and 3 all set, each shifted up to the high bit of its byte.
constexpr uint64_t AloneAboveBF(uint64_t word) {
  uint64_t b6 = word << 1, b5 = word << 2, b4 = word << 3, b3 = word << 4;
  return word & b6 & (~b5 | (b4 & b3)) & 0x8080808080808080u;
}

constexpr bool AloneAboveBFIsTheRule() {
  for (int b = 0xC0; b < 256; ++b) {
    if (((AloneAboveBF(static_cast<uint64_t>(b)) & 0x80) != 0) != AloneByte(b)) return false;
  }
  return true;
}
static_assert(AloneAboveBFIsTheRule(), "AloneAboveBF marks exactly the bytes of 0xC0 and above that are alone");

inline uint64_t AloneIn(uint64_t word, const unsigned char* bytes) {
  uint64_t below = word & ~(word << 1) & 0x8080808080808080u;  // 0x80-0xBF
  if (below == 0) return AloneAboveBF(word);
  uint64_t alone = 0;
  for (int k = 0; k < 8; ++k) alone |= static_cast<uint64_t>(Classes.of[bytes[k]] & kAlone) << (8 * k);
  return alone;
}

// The words below hold the bytes in their order from the low end.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "a little-endian machine");

// Counts the pairs of letters, two bytes of 0x80 and above side by side,
// that only one of the code pages makes, until there are enough: eight
// bytes at a time, looking only where two high bytes meet, and a run
// without a letter of one code page alone at once.
void CheckDos(TextCheck* check, const unsigned char* bytes, size_t n) {
  // Counted here, not through `check`: the compiler must take it that the
  // bytes may alias it, and would reload it every byte.
  unsigned dos = check->dosPairs, windows = check->windowsPairs;
  int previous = check->previous;
  // The high bit, and whether it is a letter of one code page alone, of
  // the byte before the word, at a byte's high bit.
  uint64_t highBefore = previous >= 0x80 ? 0x80 : 0;
  uint64_t aloneBefore = previous >= 0x80 && AloneByte(previous) ? 0x80 : 0;
  size_t i = 0;
  while (i + 8 <= n && dos + windows < DecidingPairs) {
    uint64_t word;
    memcpy(&word, bytes + i, sizeof word);
    uint64_t high = word & 0x8080808080808080u;
    uint64_t alone = high != 0 ? AloneIn(word, bytes + i) : 0;
    if ((alone | aloneBefore) == 0) {
      // No pair here counts, nor up to the next such letter: the other
      // pairs (of 866's box drawings, or of the letters both write words
      // with) never do, and a text made of them, undecided, would
      // otherwise be looked at word by word to its end.
      i += 8;
      i += RunOutside(AloneLetters, bytes + i, n - i);
      previous = bytes[i - 1];
      highBefore = previous >= 0x80 ? 0x80 : 0;
      continue;
    }
    // A byte's high bit where the byte before it is high too, and one of
    // the two is a letter of one code page alone.
    uint64_t meets = high & (high << 8 | highBefore) & (alone | alone << 8 | aloneBefore);
    for (; meets != 0 && dos + windows < DecidingPairs; meets &= meets - 1) {
      unsigned k = static_cast<unsigned>(__builtin_ctzll(meets)) / 8;
      CountPair(k == 0 ? previous : bytes[i + k - 1], bytes[i + k], &dos, &windows);
    }
    previous = bytes[i + 7];
    highBefore = high >> 56;
    aloneBefore = alone >> 56;
    i += 8;
  }
  for (; i < n && dos + windows < DecidingPairs; ++i) {
    if (bytes[i] >= 0x80 && previous >= 0x80) CountPair(previous, bytes[i], &dos, &windows);
    previous = bytes[i];
  }
  check->dosPairs = dos;
  check->windowsPairs = windows;
  check->dosDecided = dos + windows >= DecidingPairs;
}

// KOI8-R has the Cyrillic letters at the same bytes as 1251, 0xC0-0xFF, in
// another order and with the cases swapped: which reading gives Russian
// its usual letters tells them apart. Each letter, а to я (ё is neither's
// 0xC0-0xFF), weighs 16 ln of its count in 10,000 letters of Russian
// text: о 1097, е 845, а 801 ... ф 26, ъ 4.
constexpr unsigned char RussianWeight[32] = {
    107, 81, 98, 82, 91, 108, 73, 82,  // а б в г д е ж з
    106, 77, 94, 97, 92, 104, 112, 90,  // и й к л м н о п
    99, 101, 103, 89, 52, 73, 62, 80,   // р с т у ф х ц ч
    69, 57, 22, 84, 83, 55, 67, 85,     // ш щ ъ ы ь э ю я
};

// The letter, 0 for а to 31 for я, of each byte b of 0xC0-0xDF in KOI8-R,
// юабцдефгхийклмнопярстужвьызшэщчъ, and of b + 0x20 in capitals; in 1251
// it is b & 31, capitals first.
constexpr unsigned char KoiLetter[32] = {30, 0,  1,  22, 4,  5,  20, 3,  21, 8,  9,  10, 11, 12, 13, 14,
                                         15, 31, 16, 17, 18, 19, 6,  2,  28, 27, 7,  24, 29, 25, 23, 26};

// What a byte says for KOI8-R against 1251: the weight of its letter in
// KOI8-R less that in 1251, in 1/16 nat (the log of how many times likelier
// the one reading is), and its bit among the letters; none for a byte
// below 0xC0.
struct KoiWeights {
  signed char of[256];
  uint64_t bit[256];
};

constexpr KoiWeights BuildKoiWeights() {
  KoiWeights weights{};
  for (int b = 0xC0; b < 256; ++b) {
    weights.of[b] = static_cast<signed char>(RussianWeight[KoiLetter[b & 31]] - RussianWeight[b & 31]);
    weights.bit[b] = uint64_t{1} << (b - 0xC0);
  }
  return weights;
}

constexpr KoiWeights Koi = BuildKoiWeights();

constexpr bool KoiByte(int b) { return b >= 0xC0; }
constexpr Classified KoiClass = Classify(KoiByte);
static_assert(KoiClass.fits && Holds(KoiClass.tables, KoiByte), "the letters are a class");
constexpr NibbleClass KoiLetters = KoiClass.tables;

// Whether the score of the letters so far has decided: reached a margin,
// or taken in as many letters as are looked at.
constexpr bool KoiDecided(int score, unsigned letters) {
  return score >= KoiMargin || score <= -WindowsMargin || letters >= KoiMostLetters;
}

// The greatest weight of one letter either way: a word of eight bytes
// moves the score by at most eight of it.
constexpr int MostWeight() {
  int most = 0;
  for (int b = 0xC0; b < 256; ++b) most = Koi.of[b] > most ? Koi.of[b] : -Koi.of[b] > most ? -Koi.of[b] : most;
  return most;
}
static_assert(MostWeight() < 128, "a weight is a signed byte");

// Adds the weight of each letter to the score until it decides: eight
// bytes at once where they cannot decide it, a letter at a time near the
// margins, and a run without a letter at once.
void CheckKoi(TextCheck* check, const unsigned char* bytes, size_t n) {
  int score = check->koiScore;
  unsigned letters = check->koiLetters;
  uint64_t seen = check->koiSeen;
  auto take = [&](unsigned char byte) {
    score += Koi.of[byte];
    seen |= Koi.bit[byte];
    ++letters;
  };
  constexpr int wordMost = 8 * MostWeight();
  size_t i = 0;
  while (i + 8 <= n && !KoiDecided(score, letters)) {
    uint64_t word;
    memcpy(&word, bytes + i, sizeof word);
    // The high bit of each byte of 0xC0 and above: its top two bits set.
    uint64_t marks = word & word << 1 & 0x8080808080808080u;
    if (marks == 0) {
      i += 8;
      i += RunOutside(KoiLetters, bytes + i, n - i);
      continue;
    }
    unsigned count = static_cast<unsigned>(__builtin_popcountll(marks));
    if (score + wordMost < KoiMargin && score - wordMost > -WindowsMargin && letters + count <= KoiMostLetters) {
      for (int k = 0; k < 8; ++k) {  // a byte below 0xC0 weighs nothing
        score += Koi.of[bytes[i + k]];
        seen |= Koi.bit[bytes[i + k]];
      }
      letters += count;
    } else {
      for (; marks != 0 && !KoiDecided(score, letters); marks &= marks - 1) {
        take(bytes[i + static_cast<unsigned>(__builtin_ctzll(marks)) / 8]);
      }
    }
    i += 8;
  }
  for (; i < n && !KoiDecided(score, letters); ++i) {
    if (KoiByte(bytes[i])) take(bytes[i]);
  }
  check->koiScore = score;
  check->koiLetters = letters;
  check->koiSeen = seen;
  check->koiDecided = KoiDecided(score, letters);
}

// Whether the text's first two bytes, of which an earlier piece may hold
// the first, are a byte-order mark of UTF-16, in either order.
bool StartsUtf16(const TextCheck& check, const unsigned char* bytes, size_t n) {
  if (check.seen >= 2 || check.seen + n < 2) return false;
  int first = check.seen == 0 ? bytes[0] : check.previous;
  int second = bytes[1 - check.seen];
  return (first == 0xFF && second == 0xFE) || (first == 0xFE && second == 0xFF);
}

}  // namespace

void CheckText(TextCheck* check, const unsigned char* bytes, size_t n) {
  if (check->done || n == 0) return;
  if (StartsUtf16(*check, bytes, n)) check->utf16 = true;
  if (!check->zero && check->seen < BinaryWindow) {
    size_t upTo = BinaryWindow - check->seen < n ? static_cast<size_t>(BinaryWindow - check->seen) : n;
    check->zero = memchr(bytes, 0, upTo) != nullptr;
  }
  // One look at the high bits serves a piece of ASCII, as most of many
  // texts are, for every check.
  if (AsciiRun(bytes, n) == n) {
    if (check->pending > 0) check->utf8 = false;  // a sequence cut short
  } else {
    if (check->utf8) CheckUtf8(check, bytes, n);
    if (!check->dosDecided) CheckDos(check, bytes, n);
    if (!check->koiDecided) CheckKoi(check, bytes, n);
  }
  check->previous = bytes[n - 1];
  check->seen += n;
  check->done = check->zero ||
                (check->seen >= BinaryWindow && !check->utf8 && check->dosDecided && check->koiDecided);
}

TextKind KindOf(const TextCheck& check) {
  // The zero bytes of UTF-16, which nearly every such text has (a blank,
  // a line end, any Latin letter holds one), make no binary file of it.
  if (check.zero) return check.utf16 ? TextKind::kUtf16 : TextKind::kBinary;
  if (check.utf8 && check.multibyte && check.pending == 0) return TextKind::kUtf8;
  if (check.dosPairs >= 16 && check.dosPairs >= 8 * check.windowsPairs) return TextKind::kDos866;
  if (check.koiScore >= KoiMargin && __builtin_popcountll(check.koiSeen) >= KoiFewestLetters) return TextKind::kKoi8R;
  return TextKind::kWindows1251;
}
