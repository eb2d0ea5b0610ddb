// The scalar translator: the reference every other translator is tested
// against, byte for byte, and the one a processor without vector
// translators runs. A word of eight bytes at a time where that is cheap,
// else a byte at a time through the table.
#include <stdint.h>
#include <string.h>

#include "convert/translators/byte_classes.h"
#include "convert/translators/kernels.h"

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

}  // namespace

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
