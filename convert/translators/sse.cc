// The SSE2 and SSSE3 translators, sixteen bytes at a time: SSE2 copies
// plain stretches whole and sends the rest through the table; SSSE3 also
// builds the lanes of escapes and line ends (see x86_pieces.h).
#include <stddef.h>
#include <stdint.h>

#include "convert/translators/kernels.h"
#include "convert/translators/x86_pieces.h"

namespace {

SCRIVEL_PIECE("sse2") bool NoneAbove(__m128i v, __m128i first, __m128i last) {
  // Unsigned range check: signed compares of the bytes shifted by 0x80.
  const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
  __m128i x = _mm_xor_si128(v, bias);
  __m128i outside = _mm_or_si128(_mm_cmplt_epi8(x, first), _mm_cmpgt_epi8(x, last));
  return _mm_movemask_epi8(outside) == 0;
}

}  // namespace

bool RunsSse2() { return __builtin_cpu_supports("sse2"); }
bool RunsSsse3() { return __builtin_cpu_supports("ssse3"); }

// Plain stretches whole, everything else through the table.
SCRIVEL_KERNEL("sse2") size_t TranslateSse2(const unsigned char* in, size_t n, bool* afterCR, char* out) {
  if (n == 0) return 0;
  char* const start = out;
  const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
  const __m128i first = _mm_xor_si128(_mm_set1_epi8(static_cast<char>(PlainFirst)), bias);
  const __m128i last = _mm_xor_si128(_mm_set1_epi8(static_cast<char>(PlainLast)), bias);
  const __m128i gap0 = _mm_set1_epi8(static_cast<char>(PlainGaps[0]));
  const __m128i gap1 = _mm_set1_epi8(static_cast<char>(PlainGaps[1]));
  const __m128i gap2 = _mm_set1_epi8(static_cast<char>(PlainGaps[2]));
  size_t i = FirstByte(in, afterCR);
  while (i + 16 <= n) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    __m128i gaps = _mm_or_si128(_mm_cmpeq_epi8(v, gap0),
                                _mm_or_si128(_mm_cmpeq_epi8(v, gap1), _mm_cmpeq_epi8(v, gap2)));
    if (NoneAbove(v, first, last) && _mm_movemask_epi8(gaps) == 0) {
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
  size_t i = FirstByte(in, afterCR);
  while (i + 16 <= n) i = Step16(b, in, i, n, &out);
  return Finish(in, i, n, afterCR, start, out);
}

// Plain stretches whole, the rest a byte at a time.
SCRIVEL_KERNEL("sse2") size_t MeasureSse2(const unsigned char* in, size_t n, bool* afterCR) {
  if (n == 0) return 0;
  const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
  const __m128i first = _mm_xor_si128(_mm_set1_epi8(static_cast<char>(PlainFirst)), bias);
  const __m128i last = _mm_xor_si128(_mm_set1_epi8(static_cast<char>(PlainLast)), bias);
  const __m128i gap0 = _mm_set1_epi8(static_cast<char>(PlainGaps[0]));
  const __m128i gap1 = _mm_set1_epi8(static_cast<char>(PlainGaps[1]));
  const __m128i gap2 = _mm_set1_epi8(static_cast<char>(PlainGaps[2]));
  size_t total = 0, pairs = FirstPair(in, afterCR);
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    __m128i gaps = _mm_or_si128(_mm_cmpeq_epi8(v, gap0),
                                _mm_or_si128(_mm_cmpeq_epi8(v, gap1), _mm_cmpeq_epi8(v, gap2)));
    if (NoneAbove(v, first, last) && _mm_movemask_epi8(gaps) == 0) {
      total += 16;
    } else {
      total += MeasurePlainly(in, i, i + 16, &pairs);
    }
  }
  total += MeasurePlainly(in, i, n, &pairs);
  *afterCR = in[n - 1] == '\r';
  return total - 6 * pairs;
}

SCRIVEL_KERNEL("ssse3") size_t MeasureSsse3(const unsigned char* in, size_t n, bool* afterCR) {
  if (n == 0) return 0;
  const __m128i nibble = _mm_set1_epi8(0x0F), cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  size_t total = 0, pairs = FirstPair(in, afterCR);
  uint32_t crBefore = 0;
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    __m128i low = _mm_and_si128(v, nibble), high = _mm_and_si128(_mm_srli_epi16(v, 4), nibble);
    uint32_t notPlain = static_cast<uint32_t>(_mm_movemask_epi8(NotIn(PlainBytes, low, high)));
    if (notPlain == 0) {
      total += 16;
      crBefore = 0;
      continue;
    }
    uint32_t other = ~static_cast<uint32_t>(_mm_movemask_epi8(NotIn(OtherBytes, low, high))) & 0xFFFF;
    uint32_t crBits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)));
    uint32_t lfBits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
    total += MeasureClasses(in + i, 16, notPlain, other, crBits, lfBits, crBefore, &pairs);
    crBefore = crBits >> 15;
  }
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
