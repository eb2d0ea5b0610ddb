// The vector translators for x86 processors: built for any of them through
// target attributes, and run only where the processor says it can.
//
// A stretch of 16 input bytes is classified with two table
// shuffles per class (see NibbleClass). When all stand for themselves it is
// stored as it is. When every byte is plain, escaped, or half of a CR LF
// pair held within the stretch, each byte becomes a lane of four bytes (the
// byte; \ ' and two hex digits; \par for the CR; CR LF for the LF), and the
// lanes of four bytes at a time are packed with one shuffle, chosen by
// which of them are long, and stored whole. Any other stretch (a tab, a
// brace, the fragments of the Western face, a lone CR or LF, a CR whose LF
// is in the next stretch) goes through the table a byte at a time.
#include "convert/byte_classes.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>
#include <stdint.h>

#include <array>

// The 32-bit Windows stack is aligned to 4 bytes only: realign it on entry,
// for the vectors kept there.
#if defined(__i386__)
#define SCRIVEL_KERNEL(isa) __attribute__((target(isa), force_align_arg_pointer))
#else
#define SCRIVEL_KERNEL(isa) __attribute__((target(isa)))
#endif
// The pieces the translators share, built into each: a wider translator's
// code must not call into narrower instructions (the switch costs dearly).
#define SCRIVEL_PIECE(isa) __attribute__((target(isa), always_inline)) inline

namespace {

// How to pack four lanes of four bytes, indexed by which lanes are long (4
// bytes: bits 0-3) and which are CR LF (2 bytes: bits 4-7); the others
// hold one byte.
struct Packing {
  alignas(16) unsigned char shuffle[16];
  unsigned char length;
};

constexpr std::array<Packing, 256> BuildPackings() {
  std::array<Packing, 256> packings{};
  for (int index = 0; index < 256; ++index) {
    int longLanes = index & 15, pairLanes = index >> 4;
    Packing& p = packings[index];
    for (int k = 0; k < 16; ++k) p.shuffle[k] = 0x80;  // zero
    if (longLanes & pairLanes) continue;                // never asked for
    int at = 0;
    for (int lane = 0; lane < 4; ++lane) {
      int length = (longLanes >> lane & 1) ? 4 : (pairLanes >> lane & 1) ? 2 : 1;
      for (int k = 0; k < length; ++k) p.shuffle[at++] = static_cast<unsigned char>(lane * 4 + k);
    }
    p.length = static_cast<unsigned char>(at);
  }
  return packings;
}

constexpr std::array<Packing, 256> Packings = BuildPackings();

SCRIVEL_PIECE("sse2") bool NoneAbove(__m128i v, __m128i first, __m128i last) {
  // Unsigned range check: signed compares of the bytes shifted by 0x80.
  const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
  __m128i x = _mm_xor_si128(v, bias);
  __m128i outside = _mm_or_si128(_mm_cmplt_epi8(x, first), _mm_cmpgt_epi8(x, last));
  return _mm_movemask_epi8(outside) == 0;
}

SCRIVEL_PIECE("ssse3") __m128i InClass(__m128i lowNibbles, __m128i highNibbles, __m128i low,
                                        __m128i high) {
  __m128i hits = _mm_and_si128(_mm_shuffle_epi8(low, lowNibbles), _mm_shuffle_epi8(high, highNibbles));
  return _mm_xor_si128(_mm_cmpeq_epi8(hits, _mm_setzero_si128()), _mm_set1_epi8(-1));
}

// The four bytes of every lane, one vector each: lanes[0] holds every
// byte's first lane byte, and so on.
struct Lanes {
  __m128i first, second, third, fourth;
};

SCRIVEL_PIECE("ssse3") Lanes MakeLanes(__m128i v, __m128i plain, __m128i escaped, __m128i cr,
                                        __m128i lf, __m128i lowNibbles, __m128i highNibbles) {
  const __m128i digits = _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b',
                                       'c', 'd', 'e', 'f');
  // Escapes and CRs start with a backslash, LFs with the CR they write.
  __m128i notPlain = _mm_or_si128(_mm_and_si128(lf, _mm_set1_epi8('\r')),
                                  _mm_andnot_si128(lf, _mm_set1_epi8('\\')));
  Lanes lanes;
  lanes.first = _mm_or_si128(_mm_and_si128(plain, v), _mm_andnot_si128(plain, notPlain));
  lanes.second = _mm_or_si128(_mm_and_si128(escaped, _mm_set1_epi8('\'')),
                              _mm_or_si128(_mm_and_si128(cr, _mm_set1_epi8('p')),
                                           _mm_and_si128(lf, _mm_set1_epi8('\n'))));
  lanes.third = _mm_or_si128(_mm_and_si128(escaped, _mm_shuffle_epi8(digits, highNibbles)),
                             _mm_and_si128(cr, _mm_set1_epi8('a')));
  lanes.fourth = _mm_or_si128(_mm_and_si128(escaped, _mm_shuffle_epi8(digits, lowNibbles)),
                              _mm_and_si128(cr, _mm_set1_epi8('r')));
  return lanes;
}

// Stores the lanes of 16 bytes, packed: `longs` and `pairs` have a bit a
// byte for the lanes of four bytes and the LFs of CR LF pairs. Returns where
// the next fragment goes.
SCRIVEL_PIECE("ssse3") char* PackLanes(const Lanes& lanes, uint32_t longs, uint32_t pairs, char* out) {
  __m128i low01 = _mm_unpacklo_epi8(lanes.first, lanes.second);
  __m128i high01 = _mm_unpackhi_epi8(lanes.first, lanes.second);
  __m128i low23 = _mm_unpacklo_epi8(lanes.third, lanes.fourth);
  __m128i high23 = _mm_unpackhi_epi8(lanes.third, lanes.fourth);
  const __m128i groups[4] = {_mm_unpacklo_epi16(low01, low23), _mm_unpackhi_epi16(low01, low23),
                             _mm_unpacklo_epi16(high01, high23), _mm_unpackhi_epi16(high01, high23)};
  for (int g = 0; g < 4; ++g) {
    const Packing& p = Packings[(longs >> (4 * g) & 15) | (pairs >> (4 * g) & 15) << 4];
    __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i*>(p.shuffle));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(groups[g], mask));
    out += p.length;
  }
  return out;
}

// The start every translator shares: the LF of a pair split between calls.
inline size_t FirstByte(const unsigned char* in, const bool* afterCR) {
  return (*afterCR && in[0] == '\n') ? 1 : 0;
}

}  // namespace

bool RunsSse2() { return __builtin_cpu_supports("sse2"); }
bool RunsSsse3() { return __builtin_cpu_supports("ssse3"); }
bool RunsAvx2() { return __builtin_cpu_supports("avx2"); }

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
  const __m128i cr = _mm_set1_epi8('\r');
  size_t i = FirstByte(in, afterCR);
  while (i + 16 <= n) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    __m128i gaps = _mm_or_si128(_mm_cmpeq_epi8(v, gap0),
                                _mm_or_si128(_mm_cmpeq_epi8(v, gap1), _mm_cmpeq_epi8(v, gap2)));
    if (NoneAbove(v, first, last) && _mm_movemask_epi8(gaps) == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
      out += 16;
      i += 16;
    } else if (_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)) == 0) {
      i = TranslateWithoutCR<16>(in, i, &out);
    } else {
      i = TranslatePlainly(in, i, i + 16, n, &out);
    }
  }
  TranslatePlainly(in, i, n, n, &out);
  *afterCR = in[n - 1] == '\r';
  return static_cast<size_t>(out - start);
}

// Sixteen bytes at a time, as the notes at the top say.
SCRIVEL_PIECE("ssse3") size_t TranslateBy16(const unsigned char* in, size_t n, bool* afterCR, char* out) {
  if (n == 0) return 0;
  char* const start = out;
  const __m128i plainLow = _mm_load_si128(reinterpret_cast<const __m128i*>(PlainBytes.low));
  const __m128i plainHigh = _mm_load_si128(reinterpret_cast<const __m128i*>(PlainBytes.high));
  const __m128i escapedLow = _mm_load_si128(reinterpret_cast<const __m128i*>(EscapedBytes.low));
  const __m128i escapedHigh = _mm_load_si128(reinterpret_cast<const __m128i*>(EscapedBytes.high));
  const __m128i nibble = _mm_set1_epi8(0x0F);
  size_t i = FirstByte(in, afterCR);
  while (i + 16 <= n) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    __m128i lowNibbles = _mm_and_si128(v, nibble);
    __m128i highNibbles = _mm_and_si128(_mm_srli_epi16(v, 4), nibble);
    __m128i plain = InClass(lowNibbles, highNibbles, plainLow, plainHigh);
    uint32_t plainBits = static_cast<uint32_t>(_mm_movemask_epi8(plain));
    if (plainBits == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
      out += 16;
      i += 16;
      continue;
    }
    // Plain text up to a line's end, as in most of an English text: the
    // plain bytes as they are, the pair as its paragraph mark, and the next
    // stretch starts after it.
    size_t end = i + static_cast<size_t>(__builtin_ctz(~plainBits));
    if (in[end] == '\r' && end + 1 < n && in[end + 1] == '\n') {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
      out += end - i;
      memcpy(out, "\\par\r\n\0", 8);
      out += 6;
      i = end + 2;
      continue;
    }
    __m128i escaped = InClass(lowNibbles, highNibbles, escapedLow, escapedHigh);
    __m128i cr = _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'));
    __m128i lf = _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'));
    uint32_t escapedBits = static_cast<uint32_t>(_mm_movemask_epi8(escaped));
    uint32_t crBits = static_cast<uint32_t>(_mm_movemask_epi8(cr));
    uint32_t lfBits = static_cast<uint32_t>(_mm_movemask_epi8(lf));
    // Every byte plain, escaped or half of a pair within the stretch (so no
    // CR is its last byte): lanes. Otherwise, the table: where such bytes
    // are rare, guessing which groups of four still fit costs more than it
    // saves.
    bool lanesFit = (plainBits | escapedBits | crBits | lfBits) == 0xFFFF && (crBits << 1) == lfBits;
    if (!lanesFit) {
      i = crBits ? TranslatePlainly(in, i, i + 16, n, &out) : TranslateWithoutCR<16>(in, i, &out);
      continue;
    }
    Lanes lanes = MakeLanes(v, plain, escaped, cr, lf, lowNibbles, highNibbles);
    out = PackLanes(lanes, escapedBits | crBits, lfBits, out);
    i += 16;
  }
  TranslatePlainly(in, i, n, n, &out);
  *afterCR = in[n - 1] == '\r';
  return static_cast<size_t>(out - start);
}

SCRIVEL_KERNEL("ssse3") size_t TranslateSsse3(const unsigned char* in, size_t n, bool* afterCR, char* out) {
  return TranslateBy16(in, n, afterCR, out);
}

// The same, in the wider machine's encoding of the same instructions: three
// operands spare the copies of registers. (A 32-byte stretch measured
// slower: it holds a byte the lanes cannot take twice as often.)
SCRIVEL_KERNEL("avx2") size_t TranslateAvx2(const unsigned char* in, size_t n, bool* afterCR, char* out) {
  return TranslateBy16(in, n, afterCR, out);
}

#else  // no vector translators for this processor

bool RunsSse2() { return false; }
bool RunsSsse3() { return false; }
bool RunsAvx2() { return false; }
size_t TranslateSse2(const unsigned char*, size_t, bool*, char*) { return 0; }
size_t TranslateSsse3(const unsigned char*, size_t, bool*, char*) { return 0; }
size_t TranslateAvx2(const unsigned char*, size_t, bool*, char*) { return 0; }

#endif
