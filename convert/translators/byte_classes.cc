// The byte classes of the fragment table, as the translators look bytes up:
// derived from the table at compile time, with the assumptions the vector
// translators make of it checked there too.
#include "convert/translators/byte_classes.h"

namespace {

// FragmentTable as the compiler sees it here, built by the same rules, for
// the classes to be derived from when they are built.
constexpr std::array<Fragment, 256> Fragments = BuildFragmentTable();

constexpr bool IsPlain(int byte) {
  return Fragments[byte].length == 1 && Fragments[byte].text[0] == static_cast<char>(byte);
}

constexpr bool IsEscaped(int byte) {
  const char digits[] = "0123456789abcdef";
  const Fragment& f = Fragments[byte];
  return f.length == 4 && f.text[0] == '\\' && f.text[1] == '\'' && f.text[2] == digits[byte >> 4] &&
         f.text[3] == digits[byte & 15];
}

// Neither plain nor escaped: the bytes the vector translators leave to the
// table, but for the CR LF pairs they fold themselves.
constexpr bool IsOther(int byte) { return !IsPlain(byte) && !IsEscaped(byte); }

// A backslash, then the byte itself: the AVX-512 translator gives these a
// lane of two bytes, as it does an LF after its CR, and tells them from the
// escaped bytes as the bytes of 0x40-0x7F that are not plain.
constexpr bool IsEscapedTwice(int byte) {
  const Fragment& f = Fragments[byte];
  return f.length == 2 && f.text[0] == '\\' && f.text[1] == static_cast<char>(byte);
}

constexpr bool EscapedTwiceAreTheHighAsciiNotPlain() {
  for (int byte = 0; byte < 256; ++byte) {
    if (IsEscapedTwice(byte) != (!IsPlain(byte) && (byte & 0xC0) == 0x40)) return false;
  }
  return true;
}
static_assert(EscapedTwiceAreTheHighAsciiNotPlain(), "a byte of 0x40-0x7F is neither plain nor \\ and itself");

constexpr bool IsOtherLessTwice(int byte) { return IsOther(byte) && !IsEscapedTwice(byte); }

constexpr Classified PlainClass = Classify(IsPlain);
constexpr Classified OtherClass = Classify(IsOther);
constexpr Classified OtherLessTwiceClass = Classify(IsOtherLessTwice);
static_assert(PlainClass.fits && OtherClass.fits && OtherLessTwiceClass.fits, "a byte class takes more than eight rows");

// The vector translators write CR LF as these two lanes themselves.
constexpr bool MarksParagraph(const Fragment& f) {
  const char mark[] = "\\par\r\n";
  for (int k = 0; k < 7; ++k) {
    if (f.text[k] != mark[k]) return false;
  }
  return f.length == 6;
}
static_assert(MarksParagraph(Fragments['\r']) && MarksParagraph(Fragments['\n']),
              "CR and LF are not paragraph marks");

// The measurers look lengths up by rows of 16 (LengthRows in
// x86_pieces.h) and take these rows for constants: all escapes, and all
// plain bytes.
constexpr bool RowIsAll(int row, unsigned char length) {
  for (int low = 0; low < 16; ++low) {
    if (Fragments[row * 16 + low].length != length) return false;
  }
  return true;
}
static_assert(RowIsAll(1, 4) && RowIsAll(12, 4) && RowIsAll(13, 4) && RowIsAll(14, 4) && RowIsAll(15, 4) &&
                  RowIsAll(2, 1) && RowIsAll(3, 1) && RowIsAll(4, 1) && RowIsAll(6, 1),
              "a row the measurers take for all escapes or all plain bytes is not");

// And the AVX2 measurer takes 0x20-0x7F for one byte each, but for the
// backslash and braces, two.
constexpr bool PrintableAreOneButTwice() {
  for (int byte = 0x20; byte < 0x80; ++byte) {
    bool twice = byte == '\\' || byte == '{' || byte == '}';
    if (Fragments[byte].length != (twice ? 2 : 1)) return false;
  }
  return true;
}
static_assert(PrintableAreOneButTwice(), "a byte of 0x20-0x7F writes neither one byte nor, as \\ { } do, two");

constexpr LengthTable BuildLengths() {
  LengthTable table{};
  for (int byte = 0; byte < 256; ++byte) table.length[byte] = Fragments[byte].length;
  return table;
}

constexpr std::array<Fragment, 257> BuildRecords() {
  std::array<Fragment, 257> records{};
  for (int byte = 0; byte < 256; ++byte) records[byte] = Fragments[byte];
  return records;
}

// The plain bytes as one range with holes.
struct Range {
  unsigned char first, last;
  unsigned char gaps[3];
  bool fits;
};

constexpr Range PlainRange() {
  Range range{};
  int first = 0, last = 255;
  while (!IsPlain(first)) ++first;
  while (!IsPlain(last)) --last;
  range.first = static_cast<unsigned char>(first);
  range.last = static_cast<unsigned char>(last);
  int holes = 0;
  range.fits = true;
  for (int byte = first; byte <= last; ++byte) {
    if (IsPlain(byte)) continue;
    if (holes == 3) range.fits = false;
    else range.gaps[holes++] = static_cast<unsigned char>(byte);
  }
  while (holes < 3) range.gaps[holes++] = range.gaps[0];  // repeats change nothing
  return range;
}

constexpr Range Plain = PlainRange();
static_assert(Plain.fits, "the plain bytes are not one range with at most three holes");

}  // namespace

const NibbleClass PlainBytes = PlainClass.tables;
const NibbleClass OtherBytes = OtherClass.tables;
const NibbleClass OthersLessTwice = OtherLessTwiceClass.tables;
constexpr std::array<Fragment, 257> FragmentRecords = BuildRecords();
constexpr LengthTable FragmentLengths = BuildLengths();
const unsigned char PlainFirst = Plain.first;
const unsigned char PlainLast = Plain.last;
const unsigned char PlainGaps[3] = {Plain.gaps[0], Plain.gaps[1], Plain.gaps[2]};
