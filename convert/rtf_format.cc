#include "convert/rtf_format.h"

#include <stdint.h>
#include <string.h>

#include "convert/byte_classes.h"

namespace {

struct Exception {
  unsigned char byte;
  const char* text;
};

// Every byte that does not follow the two plain rules of BuildFragmentTable.
// A \f1 fragment opens a group so that the face it selects ends with it.
constexpr Exception Exceptions[] = {
    {0x09, "\\tab "},          {0x0A, "\\par\r\n"},        {0x0B, "\\line "},
    {0x0C, "\\page "},         {0x0D, "\\par\r\n"},        {0x5C, "\\\\"},
    {0x7B, "\\{"},             {0x7D, "\\}"},              {0x7F, "\x7f"},
    {0x82, "{\\f1\\'82}"},     {0x83, "\\f0\\'83"},        {0x84, "{\\f1\\'84}"},
    {0x8A, "\\f0\\'8a"},       {0x8B, "{\\f1\\'8b}"},      {0x8C, "\\f0\\'8c"},
    {0x91, "{\\f1\\lquote }"}, {0x92, "\\rquote "},        {0x93, "\\ldblquote "},
    {0x94, "\\rdblquote "},    {0x95, "\\bullet "},        {0x96, "\\endash "},
    {0x97, "\\emdash "},       {0x98, "\\u152?"},          {0x9A, "\\f0\\'9a"},
    {0x9B, "{\\f1\\'9b}"},     {0x9C, "\\f0\\'9c"},        {0xA0, "{\\f1\\~}"},
    {0xA1, "\\f0\\'a1"},       {0xA4, "{\\f1\\'a4}"},      {0xA5, "\\f0\\'a5"},
    {0xA6, "{\\f1\\'a6}"},     {0xA8, "\\f0\\'a8"},        {0xA9, "{\\f1\\'a9}"},
    {0xAA, "\\f0\\'aa"},       {0xAB, "{\\f1\\'ab}"},      {0xAD, "\\-"},
    {0xAF, "\\f0\\'af"},       {0xB0, "{\\f1\\'b0}"},      {0xB2, "\\f0\\'b2"},
    {0xB5, "{\\f1\\'b5}"},     {0xB8, "\\f0\\'b8"},        {0xB9, "{\\f1\\u8470?}"},
    {0xBA, "\\f0\\'ba"},       {0xBB, "{\\f1\\'bb}"},      {0xBC, "\\f0\\'bc"},
};

constexpr Fragment MakeFragment(const char* text) {
  Fragment fragment{};
  while (text[fragment.length] != '\0') {
    fragment.text[fragment.length] = text[fragment.length];
    ++fragment.length;
  }
  return fragment;
}

constexpr std::array<Fragment, 256> BuildFragmentTable() {
  std::array<Fragment, 256> table{};
  for (int byte = 0; byte < 256; ++byte) {
    Fragment& fragment = table[byte];
    if (byte >= 0x20 && byte <= 0x7E) {  // printable ASCII stands for itself
      fragment.text[0] = static_cast<char>(byte);
      fragment.length = 1;
    } else {  // everything else as a hexadecimal escape of the same byte
      const char digits[] = "0123456789abcdef";
      fragment.text[0] = '\\';
      fragment.text[1] = '\'';
      fragment.text[2] = digits[byte >> 4];
      fragment.text[3] = digits[byte & 15];
      fragment.length = 4;
    }
  }
  for (const Exception& exception : Exceptions) table[exception.byte] = MakeFragment(exception.text);
  return table;
}

}  // namespace

constexpr std::array<Fragment, 256> FragmentTable = BuildFragmentTable();

namespace {

constexpr bool IsPlain(int byte) {
  return FragmentTable[byte].length == 1 && FragmentTable[byte].text[0] == static_cast<char>(byte);
}

constexpr bool IsEscaped(int byte) {
  const char digits[] = "0123456789abcdef";
  const Fragment& f = FragmentTable[byte];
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
  const Fragment& f = FragmentTable[byte];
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
static_assert(MarksParagraph(FragmentTable['\r']) && MarksParagraph(FragmentTable['\n']),
              "CR and LF are not paragraph marks");

constexpr LengthTable BuildLengths() {
  LengthTable table{};
  for (int byte = 0; byte < 256; ++byte) table.length[byte] = FragmentTable[byte].length;
  return table;
}

constexpr std::array<Fragment, 257> BuildRecords() {
  std::array<Fragment, 257> records{};
  for (int byte = 0; byte < 256; ++byte) records[byte] = FragmentTable[byte];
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

namespace {

constexpr uint64_t Ones = 0x0101010101010101u;
constexpr uint64_t Highs = 0x8080808080808080u;

uint64_t Load8(const unsigned char* bytes) {
  uint64_t word;
  memcpy(&word, bytes, sizeof word);
  return word;
}

// Nonzero when some byte of the word equals `byte`.
uint64_t HasByte(uint64_t word, unsigned char byte) {
  uint64_t diff = word ^ (Ones * byte);
  return (diff - Ones) & ~diff & Highs;
}

// Whether all eight bytes stand for themselves, so the word can be copied
// as it is. Checks 0x20-0x7A but the backslash: it leaves out the rare
// plain | and ~ for a cheaper test, which only costs them the fast path.
bool AllPlain(uint64_t word) {
  uint64_t below20 = (word - Ones * 0x20) & ~word & Highs;
  uint64_t above7A = ((word + Ones * (0x80 - 0x7B)) | word) & Highs;
  return (below20 | above7A | HasByte(word, '\\')) == 0;
}

// The reference: what every other translator must give, byte for byte.
size_t TranslateScalar(const unsigned char* in, size_t n, bool* afterCR, char* out) {
  if (n == 0) return 0;
  char* const start = out;
  size_t i = (*afterCR && in[0] == '\n') ? 1 : 0;  // the LF of a pair split between calls
  // Eight bytes at a time: copied whole when they all stand for themselves,
  // translated without a test per byte when they hold no CR, and one by one
  // (a CR LF pair being folded) otherwise.
  while (i + 8 <= n) {
    uint64_t word = Load8(in + i);
    if (AllPlain(word)) {
      memcpy(out, &word, sizeof word);
      out += 8;
      i += 8;
    } else if (!HasByte(word, '\r')) {
      i = TranslateWithoutCR<8>(in, i, &out);
    } else {
      i = TranslatePlainly(in, i, i + 8, n, &out);
    }
  }
  TranslatePlainly(in, i, n, n, &out);
  *afterCR = in[n - 1] == '\r';
  return static_cast<size_t>(out - start);
}

// The reference for measuring: the size of what TranslateScalar writes.
size_t MeasureScalar(const unsigned char* in, size_t n, bool* afterCR) {
  if (n == 0) return 0;
  size_t total = 0;
  size_t i = (*afterCR && in[0] == '\n') ? 1 : 0;
  while (i < n) {
    if (i + 8 <= n && AllPlain(Load8(in + i))) {
      total += 8;
      i += 8;
      continue;
    }
    total += FragmentTable[in[i]].length;
    i += (in[i] == '\r' && i + 1 < n && in[i + 1] == '\n') ? 2 : 1;
  }
  *afterCR = in[n - 1] == '\r';
  return total;
}

// The reference for AsciiRun, a word at a time.
size_t AsciiScalar(const unsigned char* in, size_t n) {
  size_t i = 0;
  while (i + 8 <= n && (Load8(in + i) & Highs) == 0) i += 8;
  while (i < n && in[i] < 0x80) ++i;
  return i;
}

// The reference for RunOutside, a byte at a time (also SSE2's, which has
// no shuffle to look a class up with).
size_t OutsideScalar(const NibbleClass& set, const unsigned char* in, size_t n) {
  size_t i = 0;
  while (i < n && !InSet(set, in[i])) ++i;
  return i;
}

bool AlwaysRuns() { return true; }

}  // namespace

const Translator Translators[] = {
    {"scalar", AlwaysRuns, TranslateScalar, MeasureScalar, AsciiScalar, OutsideScalar},
    {"sse2", RunsSse2, TranslateSse2, MeasureSse2, AsciiSse2, OutsideScalar},
    {"ssse3", RunsSsse3, TranslateSsse3, MeasureSsse3, AsciiSse2, OutsideSsse3},
    {"avx2", RunsAvx2, TranslateAvx2, MeasureAvx2, AsciiAvx2, OutsideAvx2},
    {"avx512", RunsAvx512, TranslateAvx512, MeasureAvx512, AsciiAvx512, OutsideAvx512},
};
const size_t TranslatorCount = sizeof Translators / sizeof Translators[0];

namespace {

const Translator* inUse = nullptr;  // chosen at the first translation

const Translator& Chosen() {
  if (inUse == nullptr) {
    inUse = &Translators[0];
    for (const Translator& t : Translators) {
      if (t.runs()) inUse = &t;
    }
  }
  return *inUse;
}

}  // namespace

size_t TranslateBody(const unsigned char* in, size_t n, bool* afterCR, char* out) {
  return Chosen().translate(in, n, afterCR, out);
}

size_t MeasureBody(const unsigned char* in, size_t n, bool* afterCR) {
  return Chosen().measure(in, n, afterCR);
}

size_t AsciiRun(const unsigned char* in, size_t n) { return Chosen().ascii(in, n); }

size_t RunOutside(const NibbleClass& set, const unsigned char* in, size_t n) { return Chosen().outside(set, in, n); }

bool UseTranslator(const char* name) {
  for (const Translator& t : Translators) {
    if (strcmp(t.name, name) == 0 && t.runs()) {
      inUse = &t;
      return true;
    }
  }
  return false;
}

const char* TranslatorInUse() { return Chosen().name; }
