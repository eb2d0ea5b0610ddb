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
#include <stddef.h>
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

// Whether each byte is outside a class: 0xFF where it is not.
SCRIVEL_PIECE("ssse3") __m128i NotIn(const NibbleClass& c, __m128i lowNibbles, __m128i highNibbles) {
  __m128i low = _mm_load_si128(reinterpret_cast<const __m128i*>(c.low));
  __m128i high = _mm_load_si128(reinterpret_cast<const __m128i*>(c.high));
  __m128i hits = _mm_and_si128(_mm_shuffle_epi8(low, lowNibbles), _mm_shuffle_epi8(high, highNibbles));
  return _mm_cmpeq_epi8(hits, _mm_setzero_si128());
}

// The 16 bytes of v through the table, a record each; `pairedLF` marks the
// LFs whose CR is in v too, which write nothing. The offsets of the records
// are worked out for all 16 at once.
SCRIVEL_PIECE("sse2") char* ThroughTable(__m128i v, __m128i pairedLF, char* out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i nothing = _mm_set1_epi16(NothingRecord * sizeof(Fragment));
  const __m128i words[2] = {_mm_unpacklo_epi8(v, zero), _mm_unpackhi_epi8(v, zero)};
  const __m128i paired[2] = {_mm_unpacklo_epi8(pairedLF, pairedLF), _mm_unpackhi_epi8(pairedLF, pairedLF)};
  alignas(16) uint16_t offsets[16];
  for (int half = 0; half < 2; ++half) {
    __m128i offset = _mm_slli_epi16(words[half], 4);
    offset = _mm_or_si128(_mm_andnot_si128(paired[half], offset), _mm_and_si128(paired[half], nothing));
    _mm_store_si128(reinterpret_cast<__m128i*>(offsets + 8 * half), offset);
  }
  const char* records = reinterpret_cast<const char*>(FragmentRecords.data());
#pragma GCC unroll 16
  for (int k = 0; k < 16; ++k) {
    memcpy(out, records + offsets[k], sizeof(Fragment));
    out += static_cast<unsigned char>(records[offsets[k] + offsetof(Fragment, length)]);
  }
  return out;
}

// The LFs of v whose CR is the byte before, in v.
SCRIVEL_PIECE("sse2") __m128i PairedLF(__m128i cr, __m128i lf) { return _mm_and_si128(lf, _mm_slli_si128(cr, 1)); }

// The four bytes of every lane, a vector each: `first` holds every byte's
// first lane byte, and so on. Bytes of a lane that its length leaves out
// are not looked at.
struct Lanes {
  __m128i first, second, third, fourth;
};

// Keeps a constant where it is, in a register or on the stack, for the
// whole loop: otherwise the compiler builds it anew, in up to three
// instructions, wherever the loop uses it.
SCRIVEL_PIECE("sse2") __m128i Held(__m128i constant) {
  __asm__("" : "+x"(constant));
  return constant;
}

// What the lanes are made of. Each lane byte starts as the escape's and is
// switched, by xor, to what a CR, an LF or a plain byte puts there instead.
struct LaneBytes {
  __m128i digits, backslash, quote;
  __m128i backslashToCR, quoteToP, quoteToLF, zeroToA, dToR;  // a CR's digits would be 0 and d
  __m128i cr, lf;
};

SCRIVEL_PIECE("sse2") LaneBytes MakeLaneBytes() {
  auto one = [](char byte) { return Held(_mm_set1_epi8(byte)); };
  auto to = [](char from, char into) { return Held(_mm_set1_epi8(static_cast<char>(from ^ into))); };
  LaneBytes b;
  b.digits = Held(_mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'));
  b.backslash = one('\\');
  b.quote = one('\'');
  b.backslashToCR = to('\\', '\r');
  b.quoteToP = to('\'', 'p');
  b.quoteToLF = to('\'', '\n');
  b.zeroToA = to('0', 'a');
  b.dToR = to('d', 'r');
  b.cr = one('\r');
  b.lf = one('\n');
  return b;
}

// The lanes of 16 bytes that are all plain, escaped, or halves of CR LF
// pairs: a plain byte is itself; an escape \ ' and its two hex digits; a CR
// \par; an LF the CR LF that follows the mark.
SCRIVEL_PIECE("ssse3") Lanes MakeLanes(const LaneBytes& b, __m128i v, __m128i notPlain, __m128i cr,
                                        __m128i lf, __m128i lowNibbles, __m128i highNibbles) {
  __m128i lead = _mm_xor_si128(b.backslash, _mm_and_si128(lf, b.backslashToCR));
  Lanes lanes;
  lanes.first = _mm_xor_si128(v, _mm_and_si128(notPlain, _mm_xor_si128(v, lead)));
  lanes.second = _mm_xor_si128(b.quote, _mm_or_si128(_mm_and_si128(cr, b.quoteToP), _mm_and_si128(lf, b.quoteToLF)));
  lanes.third = _mm_xor_si128(_mm_shuffle_epi8(b.digits, highNibbles), _mm_and_si128(cr, b.zeroToA));
  lanes.fourth = _mm_xor_si128(_mm_shuffle_epi8(b.digits, lowNibbles), _mm_and_si128(cr, b.dToR));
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
  // The packing of group g is nibble g of longs with nibble g of pairs
  // above it: the even groups' in the bytes of one word, the odd ones' in
  // another's.
  uint32_t even = (longs & 0x0F0F) | (pairs << 4 & 0xF0F0);
  uint32_t odd = (longs >> 4 & 0x0F0F) | (pairs & 0xF0F0);
  const uint32_t index[4] = {even & 0xFF, odd & 0xFF, even >> 8, odd >> 8};
  for (int g = 0; g < 4; ++g) {
    const Packing& p = Packings[index[g]];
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

// After a stretch that the table took: the LF of a pair whose CR ended it.
inline size_t AfterTable(const unsigned char* in, size_t next, size_t n, uint32_t crBits) {
  return (crBits & 0x8000) && next < n && in[next] == '\n' ? next + 1 : next;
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
  TranslatePlainly(in, i, n, n, &out);
  *afterCR = in[n - 1] == '\r';
  return static_cast<size_t>(out - start);
}

// Sixteen bytes at a time, as the notes at the top say.
SCRIVEL_PIECE("ssse3") size_t TranslateBy16(const unsigned char* in, size_t n, bool* afterCR, char* out) {
  if (n == 0) return 0;
  char* const start = out;
  const __m128i nibble = Held(_mm_set1_epi8(0x0F));
  const LaneBytes laneBytes = MakeLaneBytes();
  size_t i = FirstByte(in, afterCR);
  while (i + 16 <= n) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    __m128i lowNibbles = _mm_and_si128(v, nibble);
    __m128i highNibbles = _mm_and_si128(_mm_srli_epi16(v, 4), nibble);
    __m128i notPlain = NotIn(PlainBytes, lowNibbles, highNibbles);
    uint32_t notPlainBits = static_cast<uint32_t>(_mm_movemask_epi8(notPlain));
    if (notPlainBits == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
      out += 16;
      i += 16;
      continue;
    }
    // Plain text up to a line's end, as in most of an English text: the
    // plain bytes as they are, the pair as its paragraph mark, and the next
    // stretch starts after it.
    size_t end = i + static_cast<size_t>(__builtin_ctz(notPlainBits));
    if (in[end] == '\r' && end + 1 < n && in[end + 1] == '\n') {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
      out += end - i;
      memcpy(out, "\\par\r\n\0", 8);
      out += 6;
      i = end + 2;
      continue;
    }
    __m128i cr = _mm_cmpeq_epi8(v, laneBytes.cr);
    __m128i lf = _mm_cmpeq_epi8(v, laneBytes.lf);
    uint32_t crBits = static_cast<uint32_t>(_mm_movemask_epi8(cr));
    uint32_t lfBits = static_cast<uint32_t>(_mm_movemask_epi8(lf));
    bool noOther = _mm_movemask_epi8(NotIn(OtherBytes, lowNibbles, highNibbles)) == 0xFFFF;
    // Every byte plain, escaped or half of a pair within the stretch (so no
    // CR is its last byte): lanes. Otherwise, the table: where such bytes
    // are rare, guessing which groups of four still fit costs more than it
    // saves.
    if (noOther && (crBits << 1) == lfBits) {
      Lanes lanes = MakeLanes(laneBytes, v, notPlain, cr, lf, lowNibbles, highNibbles);
      out = PackLanes(lanes, notPlainBits & ~lfBits, lfBits, out);
      i += 16;
    } else {
      out = ThroughTable(v, PairedLF(cr, lf), out);
      i = AfterTable(in, i + 16, n, crBits);
    }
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
