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

// The letters of each code page, and those of each that the other gives
// to something else: 866 has its А-п where 1251 has punctuation and rare
// letters, 1251 its А-Я and ш-я where 866 draws boxes.
constexpr bool DosLetter(int b) { return (b >= 0x80 && b <= 0xAF) || (b >= 0xE0 && b <= 0xF7); }
constexpr bool DosOnly(int b) { return b >= 0x80 && b <= 0xAF; }
constexpr bool WindowsLetter(int b) { return b >= 0xC0 || b == 0xA8 || b == 0xB8; }
constexpr bool WindowsOnly(int b) { return (b >= 0xC0 && b <= 0xDF) || b >= 0xF8; }

// What a byte of 0x80 and above is, for the pairs: a letter in 866, one
// in 866 alone, a letter in 1251, one in 1251 alone. A pair counts for a
// code page when both bytes are its letters and one is its alone.
enum : unsigned char { kDosLetter = 1, kDosOnly = 2, kWindowsLetter = 4, kWindowsOnly = 8 };

struct PairClasses {
  unsigned char of[256];
};

constexpr PairClasses BuildPairClasses() {
  PairClasses classes{};
  for (int b = 0x80; b < 256; ++b) {
    classes.of[b] = static_cast<unsigned char>((DosLetter(b) ? kDosLetter : 0) | (DosOnly(b) ? kDosOnly : 0) |
                                               (WindowsLetter(b) ? kWindowsLetter : 0) |
                                               (WindowsOnly(b) ? kWindowsOnly : 0));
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

// Whether a byte of 0x80 and above is a letter of one code page alone.
constexpr bool Alone(int b) { return DosOnly(b) || WindowsOnly(b); }

// The bytes a pair that counts must hold one of, for RunOutside: a pair of
// two others never counts, so the check skips to the next of these.
constexpr bool AloneByte(int b) { return b >= 0x80 && Alone(b); }
constexpr Classified AloneClass = Classify(AloneByte);
static_assert(AloneClass.fits, "the letters of one code page alone take more than eight rows");
constexpr NibbleClass AloneLetters = AloneClass.tables;

// For each byte of `word`, its high bit set where the byte, taken as 0x80
// and above, is in B0-BF or E0-F7, the others (see Alone): the low seven
// bits compared eight bytes at once, v >= c where v + (0x80 - c) reaches
// the high bit, which no sum carries past.
constexpr uint64_t Shared(uint64_t word) {
  constexpr uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
  uint64_t v = word & ~highs;
  auto atLeast = [&](uint64_t c) { return (v + (0x80 - c) * ones) & highs; };
  return (atLeast(0x30) & ~atLeast(0x40)) | (atLeast(0x60) & ~atLeast(0x78));
}

constexpr bool SharedIsNotAlone() {
  for (int b = 0x80; b < 256; ++b) {
    if (((Shared(static_cast<uint64_t>(b)) & 0x80) != 0) == Alone(b)) return false;
  }
  return true;
}
static_assert(SharedIsNotAlone(), "Shared marks exactly the high bytes not Alone");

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
  // The high bit, and whether it is a letter of one code page alone (see
  // below), of the byte before the word, at a byte's high bit.
  uint64_t highBefore = previous >= 0x80 ? 0x80 : 0;
  uint64_t aloneBefore = previous >= 0x80 && Alone(previous) ? 0x80 : 0;
  size_t i = 0;
  while (i + 8 <= n && dos + windows < DecidingPairs) {
    uint64_t word;
    memcpy(&word, bytes + i, sizeof word);
    uint64_t high = word & 0x8080808080808080u;
    // The high bit of each letter of one code page alone.
    uint64_t alone = high & ~Shared(word);
    if ((alone | aloneBefore) == 0) {
      // No pair here counts, nor up to the next such letter: the other
      // pairs (of 866's box drawings, or of the letters both give to а-ч)
      // never do, and a text made of them, undecided, would otherwise be
      // looked at word by word to its end.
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
  check->previous = bytes[n - 1];
  check->dosDecided = dos + windows >= DecidingPairs;
}

}  // namespace

void CheckText(TextCheck* check, const unsigned char* bytes, size_t n) {
  if (check->done || n == 0) return;
  if (!check->zero && check->seen < BinaryWindow) {
    size_t upTo = BinaryWindow - check->seen < n ? static_cast<size_t>(BinaryWindow - check->seen) : n;
    check->zero = memchr(bytes, 0, upTo) != nullptr;
  }
  // One look at the high bits serves a piece of ASCII, as most of many
  // texts are, for both checks.
  if (AsciiRun(bytes, n) == n) {
    if (check->pending > 0) check->utf8 = false;  // a sequence cut short
    check->previous = bytes[n - 1];
  } else {
    if (check->utf8) CheckUtf8(check, bytes, n);
    if (!check->dosDecided) CheckDos(check, bytes, n);
  }
  check->seen += n;
  check->done = check->zero || (check->seen >= BinaryWindow && !check->utf8 && check->dosDecided);
}

TextKind KindOf(const TextCheck& check) {
  if (check.zero) return TextKind::kBinary;
  if (check.utf8 && check.multibyte && check.pending == 0) return TextKind::kUtf8;
  if (check.dosPairs >= 16 && check.dosPairs >= 8 * check.windowsPairs) return TextKind::kDos866;
  return TextKind::kWindows1251;
}
