// The AVX2 translator: thirty-two bytes at a time, as the notes in
// x86_pieces.h say, and what is left sixteen at a time, as the SSSE3
// translator does it.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "convert/translators/kernels.h"
#include "convert/translators/x86_pieces.h"

#define SCRIVEL_AVX2 "avx2,popcnt,bmi,bmi2"

namespace {

// The 32-byte forms of the pieces x86_pieces.h has for 16 bytes.

// The bytes the lanes of a stretch's first `count` bytes (up to 32) write,
// by the bits of its long lanes (4 bytes) and short ones (2): counts the
// compiler need not widen with their sign.
SCRIVEL_PIECE(SCRIVEL_AVX2) unsigned LanesLength(uint32_t longs, uint32_t shorts, unsigned count) {
  return count + 3 * static_cast<unsigned>(__builtin_popcount(_bzhi_u32(longs, count))) +
         static_cast<unsigned>(__builtin_popcount(_bzhi_u32(shorts, count)));
}

// A backslash or brace, a backslash and itself, is a lane of two too: the
// bytes of 0x40-0x7F that are not plain (byte_classes.cc checks it).
SCRIVEL_PIECE(SCRIVEL_AVX2) __m256i TwiceOf(const Stretch<32>& s) {
  __m256i highs = _mm256_and_si256(s.v, _mm256_set1_epi8(static_cast<char>(0xC0)));
  return _mm256_and_si256(s.notPlain, _mm256_cmpeq_epi8(highs, _mm256_set1_epi8(0x40)));
}

SCRIVEL_PIECE(SCRIVEL_AVX2) Lanes<32> LanesOf(const LaneBytes<32>& b, const Stretch<32>& s, __m256i twice) {
  Lanes<32> lanes;
  lanes.first = _mm256_blendv_epi8(s.v, _mm256_blendv_epi8(b.backslash, b.cr, s.lf), s.notPlain);
  lanes.second = _mm256_blendv_epi8(_mm256_blendv_epi8(_mm256_blendv_epi8(b.quote, b.p, s.cr), s.v, twice), b.lf, s.lf);
  lanes.third = _mm256_blendv_epi8(_mm256_shuffle_epi8(b.digits, s.highNibbles), b.a, s.cr);
  lanes.fourth = _mm256_blendv_epi8(_mm256_shuffle_epi8(b.digits, s.lowNibbles), b.r, s.cr);
  return lanes;
}

SCRIVEL_PIECE(SCRIVEL_AVX2) void FindPackings(const LaneBytes<32>& b, const Stretch<32>& s, __m256i twice, uint32_t* at) {
  __m256i shorts = _mm256_or_si256(s.lf, twice);
  __m256i bits = _mm256_or_si256(_mm256_and_si256(_mm256_andnot_si256(shorts, s.notPlain), b.longBit),
                                 _mm256_and_si256(shorts, b.pairBit));
  __m256i index = _mm256_madd_epi16(_mm256_maddubs_epi16(bits, b.ones), b.packingSize);
  // Taken out of the vector (two at a time where a register holds 64
  // bits), not stored and read back a load each: on a Zen 3 the loads then
  // wait for the store, and Russian text is translated a quarter slower.
  const __m128i halves[2] = {_mm256_castsi256_si128(index), _mm256_extracti128_si256(index, 1)};
  for (int h = 0; h < 2; ++h) {
#if defined(__x86_64__)
    const uint64_t pairs[2] = {static_cast<uint64_t>(_mm_cvtsi128_si64(halves[h])),
                               static_cast<uint64_t>(_mm_extract_epi64(halves[h], 1))};
    for (int k = 0; k < 2; ++k) {
      at[4 * h + 2 * k] = static_cast<uint32_t>(pairs[k]);
      at[4 * h + 2 * k + 1] = static_cast<uint32_t>(pairs[k] >> 32);
    }
#else
    at[4 * h] = static_cast<uint32_t>(_mm_cvtsi128_si32(halves[h]));
    at[4 * h + 1] = static_cast<uint32_t>(_mm_extract_epi32(halves[h], 1));
    at[4 * h + 2] = static_cast<uint32_t>(_mm_extract_epi32(halves[h], 2));
    at[4 * h + 3] = static_cast<uint32_t>(_mm_extract_epi32(halves[h], 3));
#endif
  }
}

// The same for 32 bytes: the unpacking keeps to each half, so the groups
// of the second half are the upper halves of the vectors. That half is
// stored from where the first ends, as the bits of the long and short
// lanes (`longs`, `shorts`) tell, not from the first's groups one by one:
// a store's place then waits for the lengths of at most three groups
// before it, each read from the table, not of up to seven, and Russian
// text is translated a tenth faster.
SCRIVEL_PIECE(SCRIVEL_AVX2) void PackLanes(const LaneBytes<32>& b, const Stretch<32>& s, __m256i twice, uint32_t longs,
                                           uint32_t shorts, char* out) {
  char* secondHalf = out + LanesLength(longs, shorts, 16);
  uint32_t at[8];
  FindPackings(b, s, twice, at);
  Lanes<32> lanes = LanesOf(b, s, twice);
  __m256i low01 = _mm256_unpacklo_epi8(lanes.first, lanes.second);
  __m256i high01 = _mm256_unpackhi_epi8(lanes.first, lanes.second);
  __m256i low23 = _mm256_unpacklo_epi8(lanes.third, lanes.fourth);
  __m256i high23 = _mm256_unpackhi_epi8(lanes.third, lanes.fourth);
  const __m256i pairsOfGroups[4] = {_mm256_unpacklo_epi16(low01, low23), _mm256_unpackhi_epi16(low01, low23),
                                    _mm256_unpacklo_epi16(high01, high23), _mm256_unpackhi_epi16(high01, high23)};
  __m128i groups[8];
  for (int g = 0; g < 4; ++g) {
    groups[g] = _mm256_castsi256_si128(pairsOfGroups[g]);
    groups[g + 4] = _mm256_extracti128_si256(pairsOfGroups[g], 1);
  }
  StoreGroups(groups, 4, at, out);
  StoreGroups(groups + 4, 4, at + 4, secondHalf);
}

SCRIVEL_PIECE(SCRIVEL_AVX2) __m256i NotIn(const NibbleClass& c, __m256i lowNibbles, __m256i highNibbles) {
  __m256i low = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(c.low)));
  __m256i high = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(c.high)));
  __m256i hits = _mm256_and_si256(_mm256_shuffle_epi8(low, lowNibbles), _mm256_shuffle_epi8(high, highNibbles));
  return _mm256_cmpeq_epi8(hits, _mm256_setzero_si256());
}

SCRIVEL_PIECE(SCRIVEL_AVX2) Stretch<32> LookAt(const LaneBytes<32>& b, const unsigned char* at) {
  Stretch<32> s;
  s.v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  s.lowNibbles = _mm256_and_si256(s.v, b.nibble);
  s.highNibbles = _mm256_and_si256(_mm256_srli_epi16(s.v, 4), b.nibble);
  s.notPlain = NotIn(PlainBytes, s.lowNibbles, s.highNibbles);
  s.notPlainBits = static_cast<uint32_t>(_mm256_movemask_epi8(s.notPlain));
  return s;
}

// One half of a 32-byte vector.
template <int half> SCRIVEL_PIECE(SCRIVEL_AVX2) __m128i Half(__m256i v) {
  return half == 0 ? _mm256_castsi256_si128(v) : _mm256_extracti128_si256(v, half);
}

// A half of a 32-byte stretch, as a stretch of its own. A CR LF pair
// across the halves leaves the CR bad in the first, so the table takes it
// with its LF; the second is asked for only when the first took no more
// than its own 16 bytes.
template <int half> SCRIVEL_PIECE(SCRIVEL_AVX2) Stretch<16> HalfOf(const Stretch<32>& s) {
  Stretch<16> h;
  h.v = Half<half>(s.v);
  h.lowNibbles = Half<half>(s.lowNibbles);
  h.highNibbles = Half<half>(s.highNibbles);
  h.notPlain = Half<half>(s.notPlain);
  h.cr = Half<half>(s.cr);
  h.lf = Half<half>(s.lf);
  h.notPlainBits = s.notPlainBits >> (16 * half) & 0xFFFF;
  h.crBits = s.crBits >> (16 * half) & 0xFFFF;
  h.lfBits = s.lfBits >> (16 * half) & 0xFFFF;
  h.badBits = (s.badBits >> (16 * half) & 0xFFFF) | (half == 0 ? h.crBits & 0x8000 : 0);
  return h;
}

// Stores 32 bytes of plain text with up to two line ends, `ends` (a bit
// each, the CR of a pair or a CR or LF alone), at `at`: the bytes as they
// are, then from each end on its mark and the input after the end, read
// again from there, each store right from where it goes. Returns the
// number of bytes they write, beyond the 32 of their own. With one end or
// none, as nearly every stretch of plain text has, the second is left
// out; which of the two ways a stretch takes is as foreseeable as the
// length of its lines.
SCRIVEL_PIECE(SCRIVEL_AVX2) size_t StoreLineEnds(__m256i v, const unsigned char* in, uint32_t ends, uint32_t pairs,
                                                char* at) {
  static const char mark[8] = "\\par\r\n";
  if (_blsr_u32(ends) == 0) {
    unsigned end = _tzcnt_u32(ends);  // 32 with none
    unsigned pair = static_cast<unsigned>(static_cast<uint64_t>(pairs) >> end & 1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), v);
    memcpy(at + end, mark, 8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + end + 6),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + end + 1 + pair)));
    return (5 - pair) & (0 - static_cast<size_t>(ends != 0));
  }
  // (Of a block with fewer, the ends not there are at 32.)
  unsigned first = _tzcnt_u32(ends), second = _tzcnt_u32(_blsr_u32(ends));
  // A pair's mark is 4 bytes longer than it, a lone end's 5.
  unsigned pair1 = static_cast<unsigned>(static_cast<uint64_t>(pairs) >> first & 1);
  unsigned pair2 = static_cast<unsigned>(static_cast<uint64_t>(pairs) >> second & 1);
  unsigned longer1 = 5 - pair1;
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), v);
  memcpy(at + first, mark, 8);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + first + 6),
                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + first + 1 + pair1)));
  memcpy(at + second + longer1, mark, 8);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + second + longer1 + 6),
                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + second + 1 + pair2)));
  return 5 * static_cast<size_t>(__builtin_popcount(ends)) - static_cast<size_t>(__builtin_popcount(ends & pairs));
}

// The index of the lowest bit set, 64 for none, in 32-bit builds too.
SCRIVEL_PIECE(SCRIVEL_AVX2) unsigned LowestBit64(uint64_t bits) {
#if defined(__x86_64__)
  return static_cast<unsigned>(_tzcnt_u64(bits));
#else
  uint32_t low = static_cast<uint32_t>(bits);
  return low != 0 ? _tzcnt_u32(low) : 32 + _tzcnt_u32(static_cast<uint32_t>(bits >> 32));
#endif
}

// The same for 64 bytes, `v` and `w`, with no branch on how many ends
// there are (in English as often one as none or two): the ends not there
// are at 64, their marks and the bytes after them stored past the
// block's text, where the next block goes over them. Reads in[0..130).
SCRIVEL_PIECE(SCRIVEL_AVX2) size_t StoreLineEnds64(__m256i v, __m256i w, const unsigned char* in, uint64_t ends,
                                                  uint64_t pairs, char* at) {
  static const char mark[8] = "\\par\r\n";
  unsigned first = LowestBit64(ends), second = LowestBit64(ends & (ends - 1));
  unsigned pair1 = static_cast<unsigned>(pairs >> (first & 63) & 1);
  unsigned pair2 = static_cast<unsigned>(pairs >> (second & 63) & 1);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), v);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + 32), w);
  for (unsigned k = 0; k < 2; ++k) {
    unsigned end = k == 0 ? first : second;
    unsigned shift = k == 0 ? 0 : 5 - pair1;  // the first mark's, for the second
    const unsigned char* from = in + end + 1 + (k == 0 ? pair1 : pair2);
    char* to = at + end + shift;
    memcpy(to, mark, 8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 6), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 38),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 32)));
  }
  return 5 * static_cast<size_t>(__builtin_popcountll(ends)) - static_cast<size_t>(__builtin_popcountll(ends & pairs));
}

// The bytes of b where the top bit of by's is set, else of a: vpblendvb,
// written out, as GCC 12 otherwise compares each mask with zero first,
// which the instruction does not need.
SCRIVEL_PIECE(SCRIVEL_AVX2) __m256i ByTopBit(__m256i a, __m256i b, __m256i by) {
  __m256i chosen;
  __asm__("vpblendvb %3, %2, %1, %0" : "=x"(chosen) : "x"(a), "x"(b), "x"(by));
  return chosen;
}

// Every byte's fragment length, for 32 bytes at once, with as few shuffles
// and blends as may be, which only some of the processor's ports do. Of
// 0x80-0xFF: the length table's row of the byte's high nibble, 8 to 11,
// looked up by its low nibble and chosen by the nibble's bits 0 and 1
// (a blend goes by the top bit of each byte of its mask: the bytes shifted
// left by 3 and 2), rows 12 to 15 all escapes. Of 0x00-0x7F: rows 0 and 1
// below 0x20 (row 0 looked up, row 1 all escapes), and above it one byte
// but for the backslash and braces, which write two. The rows all of one
// length are checked in byte_classes.cc.
SCRIVEL_PIECE(SCRIVEL_AVX2) __m256i LengthsOf(const LengthRows<32>& rows, __m256i v) {
  using Rows = LengthRows<32>;
  __m256i low = _mm256_and_si256(v, rows.nibble);
  __m256i by0 = _mm256_slli_epi16(v, 3), by1 = _mm256_slli_epi16(v, 2), by2 = _mm256_add_epi8(v, v);
  __m256i rows8To11 = ByTopBit(ByTopBit(_mm256_shuffle_epi8(rows.row[Rows::k8], low),
                                        _mm256_shuffle_epi8(rows.row[Rows::k9], low), by0),
                               ByTopBit(_mm256_shuffle_epi8(rows.row[Rows::kA], low),
                                        _mm256_shuffle_epi8(rows.row[Rows::kB], low), by0),
                               by1);
  __m256i high = ByTopBit(rows8To11, rows.four, by2);
  __m256i control = ByTopBit(_mm256_shuffle_epi8(rows.row[Rows::k0], low), rows.four, by0);
  __m256i twice = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, rows.backslash), _mm256_cmpeq_epi8(v, rows.open)),
                                  _mm256_cmpeq_epi8(v, rows.close));
  __m256i printable = _mm256_sub_epi8(rows.one, twice);  // 1, or 2 where twice is all ones
  __m256i belowSpace = _mm256_cmpeq_epi8(_mm256_and_si256(v, rows.spaceBits), _mm256_setzero_si256());
  __m256i ascii = _mm256_blendv_epi8(printable, control, belowSpace);
  return ByTopBit(ascii, high, v);
}

}  // namespace

bool RunsAvx2() {
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2");
}

namespace {

// Thirty-two bytes at a time, as the notes in x86_pieces.h say; what is
// left as the SSSE3 translator does it. With `plainText`, for English and
// the like, a stretch of plain text with up to two line ends is stored as
// it is, and plain text then goes on 64 bytes a step. Without, for
// Cyrillic text, whose stretches are hardly ever plain, every stretch goes
// through the lanes, which take plain bytes and CR LF pairs too: the test
// for a plain stretch costs more than it spares there (Russian catalogues
// are translated a tenth faster without it, prose as fast).
template <bool plainText>
SCRIVEL_KERNEL(SCRIVEL_AVX2) size_t TranslateStretches(const unsigned char* in, size_t n, bool* afterCR, char* out) {
  char* const start = out;
  const LaneBytes<32> wide;
  const LaneBytes<16> narrow;
  size_t i = FirstByte(in, afterCR);
  uint32_t carry = 0;  // 1: in[i] is an LF whose CR's mark is written
  while (i + 32 < n) {  // a byte past the stretch, for the table
    Stretch<32> s = LookAt(wide, in + i);
    // Plain text with up to two line ends (CR LF pairs, a CR or LF alone),
    // as English mostly is, one way whether it holds them or not: the
    // stretch as it is, and from each end on its mark and the bytes after
    // it, read again from there. The next stretch is always 32 bytes on,
    // so that no load waits for where a line ended: a pair split by the
    // stretch's end is written whole here (as a CR alone), and its LF,
    // first in the next stretch, is "carried": that stretch is stored a
    // byte back, its LF over the mark's own.
    s.cr = _mm256_cmpeq_epi8(s.v, wide.cr);
    s.lf = _mm256_cmpeq_epi8(s.v, wide.lf);
    s.crBits = static_cast<uint32_t>(_mm256_movemask_epi8(s.cr));
    s.lfBits = static_cast<uint32_t>(_mm256_movemask_epi8(s.lf));
    uint32_t cr = s.crBits, lf = s.lfBits;
    uint32_t pairs = cr & (lf >> 1 | static_cast<uint32_t>(in[i + 32] == '\n') << 31);
    uint32_t lineEnds = cr | lf, ends = lineEnds & ~(pairs << 1 | carry);
    if (plainText && (s.notPlainBits & ~(lineEnds | carry)) == 0 && _blsr_u32(_blsr_u32(ends)) == 0 && i + 66 <= n) {
      char* at = out - carry;
      out = at + 32 + StoreLineEnds(s.v, in + i, ends, pairs & 0x7FFFFFFF, at);
      carry = pairs >> 31;
      i += 32;
      // Plain text goes on, as in English for pages: 64 bytes a step
      // while they are so, the same way.
      while (i + 130 <= n) {
        Stretch<32> t = LookAt(wide, in + i), u = LookAt(wide, in + i + 32);
        uint64_t crs = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(t.v, wide.cr))) |
                       static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(u.v, wide.cr))))
                           << 32;
        uint64_t lfs = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(t.v, wide.lf))) |
                       static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(u.v, wide.lf))))
                           << 32;
        uint64_t notPlain = t.notPlainBits | static_cast<uint64_t>(u.notPlainBits) << 32;
        uint64_t blockPairs = crs & (lfs >> 1 | static_cast<uint64_t>(in[i + 64] == '\n') << 63);
        uint64_t blockEnds = (crs | lfs) & ~(blockPairs << 1 | carry);
        uint64_t afterFirst = blockEnds & (blockEnds - 1);
        if ((notPlain & ~(crs | lfs | carry)) != 0 || (afterFirst & (afterFirst - 1)) != 0) break;  // or a third end
        at = out - carry;
        out = at + 64 + StoreLineEnds64(t.v, u.v, in + i, blockEnds, blockPairs & ~(1ull << 63), at);
        carry = blockPairs >> 63;
        i += 64;
      }
      continue;
    }
    if (plainText && carry != 0) {  // a carried LF before the stretch takes another way
      carry = 0;
      ++i;
      continue;
    }
    uint32_t otherBits = ~static_cast<uint32_t>(_mm256_movemask_epi8(NotIn(OtherBytes, s.lowNibbles, s.highNibbles)));
    s.badBits = BadBits(otherBits, s.crBits, s.lfBits);
    __m256i twice = TwiceOf(s);
    uint32_t twiceBits = static_cast<uint32_t>(_mm256_movemask_epi8(twice));
    uint32_t badBits = s.badBits & ~twiceBits;
    // Three or more: each half as 16 bytes (whose lanes take no backslash
    // or brace). With two, the second is in the next stretch, which costs
    // less than the halves in a Russian text.
    if (__builtin_popcount(badBits) >= 3) {
      size_t second = i + 16;
      i = Translate16(narrow, HalfOf<0>(s), in, i, n, &out);
      if (i == second) i = Translate16(narrow, HalfOf<1>(s), in, i, n, &out);
      continue;
    }
    // The lanes up to the first byte they cannot take, that byte through
    // the table, and the next stretch right after it. With none, the
    // lanes of all 32 and the byte after them through the table: the same
    // way either way, as which stretches hold such a byte cannot be
    // foreseen. (That byte is never the LF of a CR in the lanes: such a CR
    // would be one they cannot take.)
    unsigned bad = _tzcnt_u32(badBits);  // 32 with none
    uint32_t shorts = s.lfBits | twiceBits;
    uint32_t longs = s.notPlainBits & ~shorts;
    char* lanesEnd = out + LanesLength(longs, shorts, bad);
    PackLanes(wide, s, twice, longs, shorts, out);
    unsigned char byte = in[i + bad];
    memcpy(lanesEnd, &FragmentTable[byte], sizeof(Fragment));
    out = lanesEnd + FragmentTable[byte].length;
    size_t next = i + bad + 1;
    i = (byte == '\r' && next < n && in[next] == '\n') ? next + 1 : next;
  }
  i += carry;
  while (i + 16 <= n) i = Step16(narrow, in, i, n, &out);
  return Finish(in, i, n, afterCR, start, out);
}

}  // namespace

// A call whose first four stretches are all ASCII is taken for English and
// the like.
SCRIVEL_KERNEL(SCRIVEL_AVX2) size_t TranslateAvx2(const unsigned char* in, size_t n, bool* afterCR, char* out) {
  if (n == 0) return 0;
  __m256i seen = _mm256_setzero_si256();
  for (size_t k = 0; k + 32 <= n && k < 128; k += 32) {
    seen = _mm256_or_si256(seen, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + k)));
  }
  if (_mm256_movemask_epi8(seen) != 0) return TranslateStretches<false>(in, n, afterCR, out);
  return TranslateStretches<true>(in, n, afterCR, out);
}

// Without a branch on what a stretch holds, which in English goes either
// way as often as not: every byte's length looked up in vectors (see
// LengthsOf), summed by psadbw; the LFs of pairs, which write nothing,
// counted from the bits of CRs and LFs and taken off at the end.
SCRIVEL_KERNEL(SCRIVEL_AVX2) size_t MeasureAvx2(const unsigned char* in, size_t n, bool* afterCR) {
  if (n == 0) return 0;
  const LengthRows<32> rows;
  const __m256i cr = _mm256_set1_epi8('\r'), lf = _mm256_set1_epi8('\n');
  __m256i sums = _mm256_setzero_si256();
  size_t pairs = FirstPair(in, afterCR);
  uint64_t crBefore = 0;
  size_t i = 0;
  while (i + 32 <= n) {
    // Up to 18 stretches' lengths add up in bytes (18 * 14 < 256) before
    // they are summed wider.
    __m256i lengths = _mm256_setzero_si256();
    for (size_t end = i + 18 * 32 < n ? i + 18 * 32 : n; i + 32 <= end; i += 32) {
      __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
      lengths = _mm256_add_epi8(lengths, LengthsOf(rows, v));
      uint64_t crBits = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, cr)));
      uint64_t lfBits = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, lf)));
      pairs += static_cast<size_t>(__builtin_popcountll(lfBits & (crBits << 1 | crBefore)));
      crBefore = crBits >> 31;
    }
    sums = _mm256_add_epi64(sums, _mm256_sad_epu8(lengths, _mm256_setzero_si256()));
  }
  alignas(32) uint64_t lanes[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sums);
  size_t total = static_cast<size_t>(lanes[0] + lanes[1] + lanes[2] + lanes[3]);
  total += MeasurePlainly(in, i, n, &pairs);
  *afterCR = in[n - 1] == '\r';
  return total - 6 * pairs;
}

SCRIVEL_KERNEL(SCRIVEL_AVX2) size_t AsciiAvx2(const unsigned char* in, size_t n) {
  size_t i = 0;
  // Four stretches a step, their high bits joined: most texts are long runs.
  for (; i + 128 <= n; i += 128) {
    const __m256i* at = reinterpret_cast<const __m256i*>(in + i);
    __m256i any = _mm256_or_si256(_mm256_or_si256(_mm256_loadu_si256(at), _mm256_loadu_si256(at + 1)),
                                  _mm256_or_si256(_mm256_loadu_si256(at + 2), _mm256_loadu_si256(at + 3)));
    if (_mm256_movemask_epi8(any) != 0) break;
  }
  for (; i + 32 <= n; i += 32) {
    uint32_t high = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i))));
    if (high != 0) return i + _tzcnt_u32(high);
  }
  while (i < n && in[i] < 0x80) ++i;
  return i;
}

SCRIVEL_KERNEL(SCRIVEL_AVX2) size_t OutsideAvx2(const NibbleClass& set, const unsigned char* in, size_t n) {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    __m256i outside = NotIn(set, _mm256_and_si256(v, nibble), _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
    uint32_t inside = ~static_cast<uint32_t>(_mm256_movemask_epi8(outside));
    if (inside != 0) return i + _tzcnt_u32(inside);
  }
  while (i < n && !InSet(set, in[i])) ++i;
  return i;
}
