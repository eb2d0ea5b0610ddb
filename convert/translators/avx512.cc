// The AVX-512 translator, for 64-bit builds: it needs masks and bit
// deposits of 64 bits. A block of 64 bytes goes one of four ways:
//  - all plain: stored as it is;
//  - plain but for one or two CR LF pairs (a pair split by the block's end
//    included): stored as it is, and again from each pair on with its mark
//    put in, with no branch on how many; the same with a CR or LF alone
//    among them;
//  - plain, escaped and paired bytes, and backslashes and braces (a
//    backslash and themselves): each byte a lane of four, its unused bytes
//    zero, the lanes of 16 bytes packed at once by vpcompressb; a byte of
//    any other kind (a tab, the Western face's fragments, a lone CR or LF)
//    through the table, its fragment put in among them;
//  - many such bytes: all through the table, four records to a store; but
//    where most of them are line ends alone, the lanes again, each such
//    end taking two places, as a pair does, the block spread out to fit.
#if !defined(__x86_64__)
#error "the AVX-512 translator is for 64-bit x86 builds; CMake builds it for no others"
#endif

#include <cpuid.h>
#include <immintrin.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "convert/translators/kernels.h"
#include "convert/translators/x86_pieces.h"

#define SCRIVEL_AVX512 "avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,popcnt,bmi,bmi2"

namespace {

// Where each lane byte comes from, for the lanes of 16 bytes at a time:
// first the bytes of two vectors side by side, then the pairs of two.
struct LaneOrders {
  alignas(64) unsigned char bytes[2][64];
  alignas(64) uint16_t words[2][32];
};

constexpr LaneOrders BuildLaneOrders() {
  LaneOrders order{};
  for (int half = 0; half < 2; ++half) {
    for (int k = 0; k < 32; ++k) {
      order.bytes[half][2 * k] = static_cast<unsigned char>(32 * half + k);
      order.bytes[half][2 * k + 1] = static_cast<unsigned char>(64 + 32 * half + k);
    }
    for (int k = 0; k < 16; ++k) {
      order.words[half][2 * k] = static_cast<uint16_t>(16 * half + k);
      order.words[half][2 * k + 1] = static_cast<uint16_t>(32 + 16 * half + k);
    }
  }
  return order;
}

constexpr LaneOrders LaneOrder = BuildLaneOrders();

// (The masked forms of some intrinsics below, with every bit set, stand
// for their plain forms, which GCC 12 warns of wrongly.)

// The indices 0..63, a byte each.
SCRIVEL_PIECE(SCRIVEL_AVX512) __m512i Iota() {
  alignas(64) static const unsigned char iota[64] = {
      0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
      22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,
      44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};
  return _mm512_load_si512(iota);
}

// A byte class for 64 bytes at once: a bit a byte, set where it is in c.
SCRIVEL_PIECE(SCRIVEL_AVX512) __mmask64 In(const NibbleClass& c, __m512i lowNibbles, __m512i highNibbles) {
  __m512i low = _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_load_si128(reinterpret_cast<const __m128i*>(c.low)));
  __m512i high = _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_load_si128(reinterpret_cast<const __m128i*>(c.high)));
  return _mm512_test_epi8_mask(_mm512_shuffle_epi8(low, lowNibbles), _mm512_shuffle_epi8(high, highNibbles));
}

// The text from a line's end at `at` on, for plain text with line ends: its
// mark and the bytes of `v` after the end, to be stored where the mark
// goes; the mark is `longer` bytes longer than the end (4 than a CR LF
// pair, 5 than a CR or LF alone).
SCRIVEL_PIECE(SCRIVEL_AVX512) __m512i FromLineEnd(__m512i v, __m512i iota, __m512i mark, unsigned at,
                                                  unsigned longer) {
  __m512i shifted = _mm512_maskz_permutexvar_epi8(~0ull, _mm512_add_epi8(iota, _mm512_set1_epi8(static_cast<char>(at - longer))), v);
  return _mm512_mask_blend_epi8(0x3F, shifted, mark);
}

// Stores a block of plain text with one or two line ends, at `first` and
// `second` (64 for none), their marks `longer1` and `longer2` bytes longer
// than they are, `longer` in all; `crossing`: the second is a pair split by
// the block's end, written whole here. Each store is right from where it
// goes to where the next one goes: first the bytes after the last end,
// where they end up. Returns where the next block goes.
SCRIVEL_PIECE(SCRIVEL_AVX512) char* StoreLineEnds(__m512i v, __m512i iota, __m512i mark, char* out, unsigned first,
                                                  unsigned second, unsigned longer1, unsigned longer2,
                                                  uint64_t longer, uint64_t crossing) {
  _mm512_storeu_si512(out + longer, v);
  _mm512_storeu_si512(out + longer1, v);  // between two ends further apart than a store reaches
  _mm512_storeu_si512(out, v);
  _mm512_storeu_si512(out + first, FromLineEnd(v, iota, mark, first, longer1));
  // (With one end, this store goes past the block's text: past a mark that
  // ends it too.)
  _mm512_storeu_si512(out + second + longer1 + (crossing & (second >> 6)), FromLineEnd(v, iota, mark, second, longer2));
  return out + 64 + crossing + longer;
}

// Packs the lanes of 16 bytes at `block`, their unused bytes zero, and
// stores them, with the fragment of each byte marked in `bad` (its lane
// empty) put in where it goes: the packed bytes after it stored again,
// that much further on. Returns where the next fragment goes.
SCRIVEL_PIECE(SCRIVEL_AVX512) char* PackLanes(__m512i lanes, uint64_t bad, const unsigned char* block, char* out) {
  uint64_t used = _mm512_test_epi8_mask(lanes, lanes);
  __m512i packed = _mm512_maskz_compress_epi8(used, lanes);
  _mm512_storeu_si512(out, packed);
  for (uint32_t left = static_cast<uint32_t>(bad) & 0xFFFF; left != 0; left = _blsr_u32(left)) {
    unsigned at = _tzcnt_u32(left);
    unsigned before = static_cast<unsigned>(__builtin_popcountll(_bzhi_u64(used, 4 * at)));
    const Fragment& fragment = FragmentTable[block[at]];
    memcpy(out + before, &fragment, sizeof(Fragment));
    out += fragment.length;
    _mm512_mask_storeu_epi8(out, ~_bzhi_u64(~0ull, before), packed);
  }
  return out + __builtin_popcountll(used);
}

// The 64 bytes of v through the table, as ThroughTable does 16, `pairedLF`
// marking the LFs that write nothing: the records of four bytes at a time
// in one vector, the bytes of each past its length left out by one
// compress, so that four records take one store, not four.
SCRIVEL_PIECE(SCRIVEL_AVX512) char* BlockThroughTable(__m512i v, uint64_t pairedLF, char* out) {
  alignas(64) uint16_t offsets[64];
  const __m512i nothing = _mm512_set1_epi16(NothingRecord * sizeof(Fragment));
  const __m256i halves[2] = {_mm512_maskz_extracti64x4_epi64(0xF, v, 0), _mm512_maskz_extracti64x4_epi64(0xF, v, 1)};
  for (int half = 0; half < 2; ++half) {
    __m512i words = _mm512_slli_epi16(_mm512_cvtepu8_epi16(halves[half]), 4);
    words = _mm512_mask_blend_epi16(static_cast<__mmask32>(pairedLF >> (32 * half)), words, nothing);
    _mm512_store_si512(offsets + 32 * half, words);
  }
  const __m512i position = _mm512_and_si512(Iota(), _mm512_set1_epi8(15));  // within each record
  const __m512i lengthAt = _mm512_set1_epi8(offsetof(Fragment, length));
  const char* records = reinterpret_cast<const char*>(FragmentRecords.data());
#pragma GCC unroll 16
  for (int k = 0; k < 64; k += 4) {
    __m512i r = _mm512_zextsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(records + offsets[k])));
    r = _mm512_inserti32x4(r, _mm_loadu_si128(reinterpret_cast<const __m128i*>(records + offsets[k + 1])), 1);
    r = _mm512_inserti32x4(r, _mm_loadu_si128(reinterpret_cast<const __m128i*>(records + offsets[k + 2])), 2);
    r = _mm512_inserti32x4(r, _mm_loadu_si128(reinterpret_cast<const __m128i*>(records + offsets[k + 3])), 3);
    __mmask64 keep = _mm512_cmplt_epu8_mask(position, _mm512_shuffle_epi8(r, lengthAt));
    _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(keep, r));
    out += __builtin_popcountll(keep);
  }
  return out;
}

// Blocks with this many bytes the lanes cannot take go through the table.
constexpr int DenseBlock = 6;

// A block looked at: its bytes and their nibbles, as bits which are plain,
// CRs and LFs, the CRs of pairs (the last one's LF the byte after the
// block) and the bytes the lanes cannot take. It reads at[0..64].
struct Look {
  __m512i v, lowNibbles, highNibbles;
  uint64_t plain, cr, lf, pairs, bad;
};

SCRIVEL_PIECE(SCRIVEL_AVX512) Look LookAt(const unsigned char* at) {
  const __m512i nibble = _mm512_set1_epi8(0x0F), lfs = _mm512_set1_epi8('\n');
  Look look;
  look.v = _mm512_loadu_si512(at);
  look.lowNibbles = _mm512_and_si512(look.v, nibble);
  look.highNibbles = _mm512_and_si512(_mm512_srli_epi16(look.v, 4), nibble);
  look.plain = In(PlainBytes, look.lowNibbles, look.highNibbles);
  look.cr = _mm512_cmpeq_epi8_mask(look.v, _mm512_set1_epi8('\r'));
  look.lf = _mm512_cmpeq_epi8_mask(look.v, lfs);
  look.pairs = look.cr & _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(at + 1), lfs);  // each byte's next
  look.bad = static_cast<uint64_t>(In(OthersLessTwice, look.lowNibbles, look.highNibbles)) & ~(look.pairs | look.pairs << 1);
  return look;
}

}  // namespace

bool RunsAvx512() {
  if (!__builtin_cpu_supports("avx512f") || !__builtin_cpu_supports("avx512bw") ||
      !__builtin_cpu_supports("avx512vl") || !__builtin_cpu_supports("avx512vbmi") ||
      !__builtin_cpu_supports("avx512vbmi2") || !RunsAvx2()) {
    return false;
  }
  // The system must save the vector state of ZMM registers too (XCR0: SSE,
  // AVX, the opmasks and both halves of the ZMM registers).
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE)) return false;
  unsigned low = 0, high = 0;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (low & 0xE6) == 0xE6;
}

namespace {

// The translator's loop. With `ahead`, each block is looked at one step
// before it is translated, so that its classes are ready when its branches
// are reached: a branch guessed wrongly (which way the block goes, whether
// a quarter holds a byte for the table) is found out at once, not after
// the lanes of the block before it are built. In Cyrillic text, where a
// quarter of the quarters hold such a byte, that takes a tenth off the
// time; in English, whose blocks take the plain way, it costs more than
// it saves.
template <bool ahead>
SCRIVEL_KERNEL(SCRIVEL_AVX512) size_t TranslateBlocks(const unsigned char* in, size_t n, bool* afterCR, char* out) {
  char* const start = out;
  const LaneBytes<16> narrow;
  const __m512i nibble = _mm512_set1_epi8(0x0F), crs = _mm512_set1_epi8('\r'), lfs = _mm512_set1_epi8('\n');
  const __m512i iota = Iota();
  alignas(64) static const char markBytes[64] = "\\par\r\n";
  const __m512i mark = _mm512_load_si512(markBytes);
  const __m512i digits = _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9',
                                                              'a', 'b', 'c', 'd', 'e', 'f'));
  const __m512i bytesLow = _mm512_load_si512(LaneOrder.bytes[0]), bytesHigh = _mm512_load_si512(LaneOrder.bytes[1]);
  const __m512i wordsLow = _mm512_load_si512(LaneOrder.words[0]), wordsHigh = _mm512_load_si512(LaneOrder.words[1]);
  size_t i = FirstByte(in, afterCR);
  uint64_t carry = 0;  // 1: in[i] is an LF whose CR's mark is written (see below)
  alignas(64) unsigned char places[64];  // a spread block's bytes, for the table
  Look next{};
  size_t nextAt = SIZE_MAX;  // where `next` was looked at
  while (i + 64 < n) {  // a byte past the block, for the LF of a CR at its end
    Look look;
    if (ahead && __builtin_expect(nextAt == i, 1)) {
      look = next;
    } else {
      look = LookAt(in + i);
    }
    if (ahead) {  // the block after, where that is not the last
      nextAt = SIZE_MAX;
      if (__builtin_expect(i + 128 < n, 1)) {
        next = LookAt(in + i + 64);
        nextAt = i + 64;
      }
    }
    __m512i v = look.v, lowNibbles = look.lowNibbles, highNibbles = look.highNibbles;
    uint64_t notPlain = ~look.plain & ~carry;
    uint64_t cr = look.cr, lf = look.lf;
    uint64_t pairs = look.pairs;                // the CRs of pairs
    uint64_t crossing = pairs >> 63;            // a pair split by the block's end
    uint64_t pairedLF = pairs << 1;
    uint64_t bad = look.bad;
    uint64_t pairCount = static_cast<uint64_t>(__builtin_popcountll(pairs));
    if ((notPlain & ~(pairs | pairedLF)) == 0 && pairCount <= 2) {
      // Plain text and its line ends, as English mostly is. The next block
      // is always 64 bytes on, so that no load waits for where a line
      // ended: a pair split by the block's end is written whole here, and
      // its LF, first in the next block, is "carried": that block is
      // stored a byte back, its LF over the mark's own.
      unsigned first = static_cast<unsigned>(_tzcnt_u64(pairs));
      unsigned second = static_cast<unsigned>(_tzcnt_u64(_blsr_u64(pairs)));  // 64 with one
      out = StoreLineEnds(v, iota, mark, out - carry, first, second, 4, 4, 4 * pairCount, crossing);
      carry = crossing;
      i += 64;
      continue;
    }
    if ((notPlain & ~(cr | lf)) == 0) {
      // The same with a CR or LF alone among the ends, as texts from
      // elsewhere end their lines: its mark 5 bytes longer than it. (Apart,
      // so that the CR LF pairs above take no more time.)
      uint64_t ends = (cr | lf) & ~(pairedLF | carry);  // where a mark goes
      if (__builtin_popcountll(ends) <= 2) {
        uint64_t lone = ends & ~pairs;
        unsigned first = static_cast<unsigned>(_tzcnt_u64(ends));
        unsigned second = static_cast<unsigned>(_tzcnt_u64(_blsr_u64(ends)));
        unsigned longer1 = 4 + static_cast<unsigned>((lone >> (first & 63)) & 1);
        unsigned longer2 = 4 + static_cast<unsigned>((lone >> (second & 63)) & 1);
        uint64_t longer = 4 * static_cast<uint64_t>(__builtin_popcountll(ends)) + static_cast<uint64_t>(__builtin_popcountll(lone));
        out = StoreLineEnds(v, iota, mark, out - carry, first, second, longer1, longer2, longer, crossing);
        carry = crossing;
        i += 64;
        continue;
      }
    }
    if (carry != 0) {  // a carried LF before a block that takes another way
      carry = 0;
      ++i;
      continue;
    }
    const unsigned char* block = in + i;
    size_t taken = 64 + crossing;
    if (__builtin_popcountll(bad) >= DenseBlock) {
      uint64_t lone = (cr | lf) & ~(pairs | pairedLF);  // line ends alone
      if (__builtin_popcountll(bad & ~lone) >= DenseBlock) {
        // Dense: all of it through the table, its pairs folded there too.
        out = BlockThroughTable(v, pairedLF, out);
        i += taken;
        continue;
      }
      // Dense with line ends alone, as a text of short lines ended by LFs
      // is: each takes two of the block's 64 places, as a pair does, so
      // that its mark is two lanes. The block is spread out, a hole after
      // each such end, and takes as many bytes as fill the 64 places.
      // The place of each byte's first lane: the bytes two bits apiece, a
      // line end alone's second bit set too, the first bits picked out.
      constexpr uint64_t odd = 0xAAAAAAAAAAAAAAAAull, even = 0x5555555555555555ull;
      uint64_t firstLow = _pext_u64(even, even | _pdep_u64(lone, odd));
      uint64_t firstHigh = _pext_u64(even, even | _pdep_u64(lone >> 32, odd));
      unsigned lowPlaces = 32 + static_cast<unsigned>(__builtin_popcountll(lone & 0xFFFFFFFFu));
      uint64_t first = firstLow | (lowPlaces < 64 ? firstHigh << lowPlaces : 0);
      // A line end alone in the last place waits for the next block.
      first &= ~(_pdep_u64(lone, first) & (1ull << 63));
      uint64_t ends = _pdep_u64(lone, first);  // their first places, as CRs of pairs
      v = _mm512_maskz_expand_epi8(first, v);
      lowNibbles = _mm512_and_si512(v, nibble);
      highNibbles = _mm512_and_si512(_mm512_srli_epi16(v, 4), nibble);
      notPlain = _pdep_u64(notPlain, first) | ends << 1;
      pairs = _pdep_u64(pairs, first) | ends;
      pairedLF = _pdep_u64(pairedLF, first) | ends << 1;
      bad = _pdep_u64(bad & ~lone, first);
      crossing = pairs >> 63;  // a pair's CR in the last place, its LF the next byte
      taken = static_cast<size_t>(__builtin_popcountll(first)) + crossing;
      _mm512_store_si512(places, v);
      block = places;
    }
    // The lanes of the plain, escaped and paired bytes; a bad byte's lane
    // is empty, and its fragment is put in where it goes.
    uint64_t good = ~bad;
    // A backslash or brace is itself after a backslash: a lane of two.
    uint64_t twice = notPlain & _mm512_test_epi8_mask(v, _mm512_set1_epi8(0x40)) & ~_mm512_movepi8_mask(v);
    uint64_t lfBits = pairedLF, longBits = notPlain & ~(pairedLF | twice) & good;
    __m512i firsts = _mm512_maskz_mov_epi8(good, _mm512_mask_blend_epi8(notPlain, v,
                                                                        _mm512_mask_blend_epi8(lfBits, _mm512_set1_epi8('\\'), crs)));
    __m512i seconds = _mm512_mask_blend_epi8(pairs, _mm512_set1_epi8('\''), _mm512_set1_epi8('p'));
    seconds = _mm512_maskz_mov_epi8(longBits | lfBits | twice,
                                    _mm512_mask_blend_epi8(lfBits, _mm512_mask_blend_epi8(twice, seconds, v), lfs));
    __m512i thirds = _mm512_mask_blend_epi8(pairs, _mm512_shuffle_epi8(digits, highNibbles), _mm512_set1_epi8('a'));
    __m512i fourths = _mm512_mask_blend_epi8(pairs, _mm512_shuffle_epi8(digits, lowNibbles), _mm512_set1_epi8('r'));
    thirds = _mm512_maskz_mov_epi8(longBits, thirds);
    fourths = _mm512_maskz_mov_epi8(longBits, fourths);
    __m512i ab[2] = {_mm512_permutex2var_epi8(firsts, bytesLow, seconds),
                     _mm512_permutex2var_epi8(firsts, bytesHigh, seconds)};
    __m512i cd[2] = {_mm512_permutex2var_epi8(thirds, bytesLow, fourths),
                     _mm512_permutex2var_epi8(thirds, bytesHigh, fourths)};
    out = PackLanes(_mm512_permutex2var_epi16(ab[0], wordsLow, cd[0]), bad, block, out);
    out = PackLanes(_mm512_permutex2var_epi16(ab[0], wordsHigh, cd[0]), bad >> 16, block + 16, out);
    out = PackLanes(_mm512_permutex2var_epi16(ab[1], wordsLow, cd[1]), bad >> 32, block + 32, out);
    out = PackLanes(_mm512_permutex2var_epi16(ab[1], wordsHigh, cd[1]), bad >> 48, block + 48, out);
    // A CR at the block's end, its LF the next byte: the rest of its mark.
    memcpy(out, "\r\n", 2);
    out += 2 * crossing;
    i += taken;
  }
  i += carry;
  while (i + 16 <= n) i = Step16(narrow, in, i, n, &out);
  return Finish(in, i, n, afterCR, start, out);
}

}  // namespace

// A call whose first four blocks are all ASCII is taken for English and the
// like, translated without looking ahead.
SCRIVEL_KERNEL(SCRIVEL_AVX512) size_t TranslateAvx512(const unsigned char* in, size_t n, bool* afterCR, char* out) {
  if (n == 0) return 0;
  __m512i seen = _mm512_setzero_si512();
  for (size_t k = 0; k + 64 <= n && k < 256; k += 64) seen = _mm512_or_si512(seen, _mm512_loadu_si512(in + k));
  if (_mm512_movepi8_mask(seen) != 0) return TranslateBlocks<true>(in, n, afterCR, out);
  return TranslateBlocks<false>(in, n, afterCR, out);
}

// All in vectors, so that no mask goes through a general register and back:
// the LF of a pair counts as writing nothing (its CR writes the mark), and
// is found by a CR in the stretch moved on by a byte, the last byte of the
// stretch before it first.
SCRIVEL_KERNEL(SCRIVEL_AVX512) size_t MeasureAvx512(const unsigned char* in, size_t n, bool* afterCR) {
  if (n == 0) return 0;
  const __m512i* table = reinterpret_cast<const __m512i*>(FragmentLengths.length);
  const __m512i low0 = _mm512_load_si512(table), low1 = _mm512_load_si512(table + 1);
  const __m512i high0 = _mm512_load_si512(table + 2), high1 = _mm512_load_si512(table + 3);
  const __m512i crs = _mm512_set1_epi8('\r'), lfs = _mm512_set1_epi8('\n');
  __m512i sums = _mm512_setzero_si512();
  __m512i before = _mm512_setzero_si512();  // (FirstPair takes a pair split between calls)
  size_t pairs = FirstPair(in, afterCR);
  size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    __m512i v = _mm512_loadu_si512(in + i);
    // Each byte's predecessor: the lanes of 16 bytes moved up by one lane,
    // then each byte by one within them.
    __m512i previous = _mm512_alignr_epi8(v, _mm512_maskz_alignr_epi64(0xFF, v, before, 6), 15);
    __mmask64 pairedLF = _mm512_mask_cmpeq_epi8_mask(_mm512_cmpeq_epi8_mask(v, lfs), previous, crs);
    __m512i below = _mm512_permutex2var_epi8(low0, v, low1);  // by the low 7 bits
    __m512i above = _mm512_permutex2var_epi8(high0, v, high1);
    __m512i length = _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), below, above);
    length = _mm512_mask_mov_epi8(length, pairedLF, _mm512_setzero_si512());
    sums = _mm512_add_epi64(sums, _mm512_sad_epu8(length, _mm512_setzero_si512()));
    before = v;
  }
  alignas(64) uint64_t lanes[8];
  _mm512_store_si512(lanes, sums);
  size_t total = 0;
  for (uint64_t lane : lanes) total += static_cast<size_t>(lane);
  total += MeasurePlainly(in, i, n, &pairs);
  *afterCR = in[n - 1] == '\r';
  return total - 6 * pairs;
}

SCRIVEL_KERNEL(SCRIVEL_AVX512) size_t AsciiAvx512(const unsigned char* in, size_t n) {
  size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    uint64_t high = _mm512_movepi8_mask(_mm512_loadu_si512(in + i));
    if (high != 0) return i + _tzcnt_u64(high);
  }
  while (i < n && in[i] < 0x80) ++i;
  return i;
}

// The last bytes by a masked load, which reads none past in[n - 1].
SCRIVEL_KERNEL(SCRIVEL_AVX512) size_t OutsideAvx512(const NibbleClass& set, const unsigned char* in, size_t n) {
  const __m512i nibble = _mm512_set1_epi8(0x0F);
  for (size_t i = 0; i < n; i += 64) {
    __mmask64 present = n - i >= 64 ? ~0ull : _bzhi_u64(~0ull, static_cast<unsigned>(n - i));
    __m512i v = _mm512_maskz_loadu_epi8(present, in + i);
    uint64_t inside = In(set, _mm512_and_si512(v, nibble), _mm512_and_si512(_mm512_srli_epi16(v, 4), nibble)) & present;
    if (inside != 0) return i + _tzcnt_u64(inside);
  }
  return n;
}
