// The SSE2 and SSSE3 translators, sixteen bytes at a time: SSE2 copies
// plain stretches whole and sends the rest through the table; SSSE3 also
// builds the lanes of escapes, line ends, backslashes and braces (see
// x86_pieces.h), and stores plain text with its line ends put in as the
// AVX2 translator does.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "convert/translators/kernels.h"
#include "convert/translators/x86_pieces.h"

namespace {

// Which stretches SSE2 copies whole: every byte within the plain range
// but for its gaps.
struct PlainRange {
  __m128i bias, first, last, gap0, gap1, gap2;

  SCRIVEL_PIECE("sse2") PlainRange()
      : bias(_mm_set1_epi8(static_cast<char>(0x80))),
        first(_mm_xor_si128(_mm_set1_epi8(static_cast<char>(PlainFirst)), bias)),
        last(_mm_xor_si128(_mm_set1_epi8(static_cast<char>(PlainLast)), bias)),
        gap0(_mm_set1_epi8(static_cast<char>(PlainGaps[0]))),
        gap1(_mm_set1_epi8(static_cast<char>(PlainGaps[1]))),
        gap2(_mm_set1_epi8(static_cast<char>(PlainGaps[2]))) {}

  SCRIVEL_PIECE("sse2") bool Holds(__m128i v) const {
    // Unsigned range check: signed compares of the bytes shifted by 0x80.
    __m128i x = _mm_xor_si128(v, bias);
    __m128i outside = _mm_or_si128(_mm_cmplt_epi8(x, first), _mm_cmpgt_epi8(x, last));
    if (_mm_movemask_epi8(outside) != 0) return false;
    __m128i gaps = _mm_or_si128(_mm_cmpeq_epi8(v, gap0), _mm_or_si128(_mm_cmpeq_epi8(v, gap1), _mm_cmpeq_epi8(v, gap2)));
    return _mm_movemask_epi8(gaps) == 0;
  }
};

// Stores 16 bytes of plain text with up to two line ends, `ends` (a bit
// each, the CR of a pair or a CR or LF alone), at `at`: the bytes as they
// are, then from each end on its mark and the input after the end, read
// again from there. Returns the number of bytes they write, beyond their
// own 16. With one end or none, the second is left out.
SCRIVEL_PIECE("ssse3") size_t StoreLineEnds(__m128i v, const unsigned char* in, uint32_t ends, uint32_t pairs,
                                           char* at) {
  static const char mark[8] = "\\par\r\n";
  uint32_t others = ends & (ends - 1);
  unsigned first = ends != 0 ? static_cast<unsigned>(__builtin_ctz(ends)) : 16;
  unsigned second = others != 0 ? static_cast<unsigned>(__builtin_ctz(others)) : 16;
  unsigned pair1 = pairs >> first & 1, pair2 = pairs >> second & 1;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v);
  memcpy(at + first, mark, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at + first + 6),
                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + first + 1 + pair1)));
  if (others != 0) {
    unsigned longer1 = 5 - pair1;
    memcpy(at + second + longer1, mark, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at + second + longer1 + 6),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + second + 1 + pair2)));
  }
  // A pair's mark is 4 bytes longer than it, a lone end's 5.
  return (ends != 0 ? 5 - pair1 : 0) + (others != 0 ? 5 - pair2 : 0);
}

// The SSSE3 translator's loop, from in[i] to where fewer than 34 bytes are
// left (a stretch, and the 18 bytes after it that the plain way may read);
// returns where it stopped. A stretch of plain text with its line ends
// stored as the AVX2 translator does it, the next one always 16 bytes on;
// else its lanes, backslashes and braces among them; a stretch with a byte
// they cannot take through the table.
SCRIVEL_PIECE("ssse3") size_t Stretches16(const LaneBytes<16>& b, const unsigned char* in, size_t i, size_t n,
                                         char** to) {
  char* out = *to;  // (kept here: a store of the output might be to *to, as far as the compiler knows)
  uint32_t carry = 0;  // 1: in[i] is an LF whose CR's mark is written (see the AVX2 translator)
  while (i + 34 <= n) {
    Stretch<16> s = LookAt(b, in + i);
    if (s.notPlainBits == 0) {  // (three in four, in English)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), s.v);
      out += 16;
      i += 16;
      continue;
    }
    s.cr = _mm_cmpeq_epi8(s.v, b.cr);
    s.lf = _mm_cmpeq_epi8(s.v, b.lf);
    s.crBits = static_cast<uint32_t>(_mm_movemask_epi8(s.cr));
    s.lfBits = static_cast<uint32_t>(_mm_movemask_epi8(s.lf));
    uint32_t pairs = s.crBits & (s.lfBits >> 1 | static_cast<uint32_t>(in[i + 16] == '\n') << 15);
    uint32_t lineEnds = s.crBits | s.lfBits, ends = lineEnds & ~(pairs << 1 | carry);
    uint32_t rest = ends & (ends - 1);
    if ((s.notPlainBits & ~(lineEnds | carry)) == 0 && (rest & (rest - 1)) == 0) {
      // A pair split by the stretch's end is written whole, as a CR alone.
      char* at = out - carry;
      out = at + 16 + StoreLineEnds(s.v, in + i, ends, pairs & 0x7FFF, at);
      carry = pairs >> 15;
      i += 16;
      continue;
    }
    if (carry != 0) {  // a carried LF before a stretch that takes another way
      carry = 0;
      ++i;
      continue;
    }
    uint32_t otherBits = ~static_cast<uint32_t>(_mm_movemask_epi8(NotIn(OtherBytes, s.lowNibbles, s.highNibbles)));
    __m128i twice = TwiceOf(s);
    uint32_t bad = BadBits(otherBits & 0xFFFF, s.crBits, s.lfBits) & ~static_cast<uint32_t>(_mm_movemask_epi8(twice));
    // Any such byte, and the table takes the stretch: the lanes up to it
    // and the next stretch after it would go less far, by as much again
    // in text as dense with them as random bytes are.
    if (bad != 0) {
      out = ThroughTable(s.v, PairedLF(s.cr, s.lf), out);
      i = AfterTable(in, i + 16, n, s.crBits);
      continue;
    }
    out = PackLanes(b, s, twice, out);
    i += 16;
  }
  *to = out;
  return i + carry;
}

}  // namespace

bool RunsSse2() { return __builtin_cpu_supports("sse2"); }
bool RunsSsse3() { return __builtin_cpu_supports("ssse3"); }

// Plain stretches whole, everything else through the table.
SCRIVEL_KERNEL("sse2") size_t TranslateSse2(const unsigned char* in, size_t n, bool* afterCR, char* out) {
  if (n == 0) return 0;
  char* const start = out;
  const PlainRange plain;
  size_t i = FirstByte(in, afterCR);
  while (i + 16 <= n) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    if (plain.Holds(v)) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
      out += 16;
      i += 16;
      continue;
    }
    __m128i cr = _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'));
    out = ThroughTable(v, PairedLF(cr, _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))), out);
    i = AfterTable(in, i + 16, n, static_cast<uint32_t>(_mm_movemask_epi8(cr)));
  }
  return Finish(in, i, n, afterCR, start, out);
}

// Sixteen bytes at a time, as the notes in x86_pieces.h say.
SCRIVEL_KERNEL("ssse3") size_t TranslateSsse3(const unsigned char* in, size_t n, bool* afterCR, char* out) {
  if (n == 0) return 0;
  char* const start = out;
  const LaneBytes<16> b;
  size_t i = Stretches16(b, in, FirstByte(in, afterCR), n, &out);
  while (i + 16 <= n) i = Step16(b, in, i, n, &out);
  return Finish(in, i, n, afterCR, start, out);
}

// Plain stretches whole, the rest a byte at a time.
SCRIVEL_KERNEL("sse2") size_t MeasureSse2(const unsigned char* in, size_t n, bool* afterCR) {
  if (n == 0) return 0;
  const PlainRange plain;
  size_t total = 0, pairs = FirstPair(in, afterCR);
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    if (plain.Holds(v)) {
      total += 16;
    } else {
      total += MeasurePlainly(in, i, i + 16, &pairs);
    }
  }
  total += MeasurePlainly(in, i, n, &pairs);
  *afterCR = in[n - 1] == '\r';
  return total - 6 * pairs;
}

// Without a branch on what a stretch holds: every byte's length looked up
// in vectors, the row of the length table of its high nibble by its low
// nibble (the rows all of one length a constant each, picked by a shuffle
// too), summed by psadbw; a pair's LF, found by the CRs moved on a byte
// (the last of the stretch before first), counts as nothing.
SCRIVEL_KERNEL("ssse3") size_t MeasureSsse3(const unsigned char* in, size_t n, bool* afterCR) {
  if (n == 0) return 0;
  const LengthRows<16> rows;
  const int rowOf[7] = {0, 5, 7, 8, 9, 10, 11};
  __m128i rowNumbers[7];
  for (int k = 0; k < 7; ++k) rowNumbers[k] = _mm_set1_epi8(static_cast<char>(rowOf[k]));
  // By high nibble: the length of a row all of one length, 0 for the others.
  alignas(16) unsigned char constantRows[16] = {};
  for (int row = 0; row < 16; ++row) {
    bool looked = false;
    for (int k : rowOf) looked = looked || k == row;
    constantRows[row] = looked ? 0 : FragmentLengths.length[16 * row];
  }
  const __m128i constants = _mm_load_si128(reinterpret_cast<const __m128i*>(constantRows));
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  __m128i sums = _mm_setzero_si128(), crBefore = _mm_setzero_si128();
  size_t pairs = FirstPair(in, afterCR);
  size_t i = 0;
  while (i + 16 <= n) {
    // Up to 18 stretches' lengths add up in bytes (18 * 14 < 256).
    __m128i lengths = _mm_setzero_si128();
    for (size_t end = i + 18 * 16 < n ? i + 18 * 16 : n; i + 16 <= end; i += 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
      __m128i low = _mm_and_si128(v, rows.nibble), high = _mm_and_si128(_mm_srli_epi16(v, 4), rows.nibble);
      __m128i length = _mm_shuffle_epi8(constants, high);
      for (int k = 0; k < 7; ++k) {
        __m128i inRow = _mm_cmpeq_epi8(high, rowNumbers[k]);
        length = _mm_or_si128(length, _mm_and_si128(inRow, _mm_shuffle_epi8(rows.row[k], low)));
      }
      __m128i crs = _mm_cmpeq_epi8(v, cr);
      __m128i pairedLF = _mm_and_si128(_mm_cmpeq_epi8(v, lf), _mm_or_si128(_mm_slli_si128(crs, 1), crBefore));
      lengths = _mm_add_epi8(lengths, _mm_andnot_si128(pairedLF, length));
      crBefore = _mm_srli_si128(crs, 15);
    }
    sums = _mm_add_epi64(sums, _mm_sad_epu8(lengths, _mm_setzero_si128()));
  }
  alignas(16) uint64_t halves[2];
  _mm_store_si128(reinterpret_cast<__m128i*>(halves), sums);
  size_t total = static_cast<size_t>(halves[0] + halves[1]);
  // The last few bytes, and a pair across them and the stretches before.
  total += MeasurePlainly(in, i, n, &pairs);
  *afterCR = in[n - 1] == '\r';
  return total - 6 * pairs;
}

// ASCII runs: the high bits of a stretch at once.
SCRIVEL_KERNEL("sse2") size_t AsciiSse2(const unsigned char* in, size_t n) {
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    int high = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)));
    if (high != 0) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(high)));
  }
  while (i < n && in[i] < 0x80) ++i;
  return i;
}

// Runs outside a class: the class of a stretch at once, the last few
// bytes one by one.
SCRIVEL_KERNEL("ssse3") size_t OutsideSsse3(const NibbleClass& set, const unsigned char* in, size_t n) {
  const __m128i nibble = _mm_set1_epi8(0x0F);
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    __m128i outside = NotIn(set, _mm_and_si128(v, nibble), _mm_and_si128(_mm_srli_epi16(v, 4), nibble));
    unsigned inside = ~static_cast<unsigned>(_mm_movemask_epi8(outside)) & 0xFFFF;
    if (inside != 0) return i + static_cast<size_t>(__builtin_ctz(inside));
  }
  while (i < n && !InSet(set, in[i])) ++i;
  return i;
}
