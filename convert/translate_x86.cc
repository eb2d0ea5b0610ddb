// The vector translators for x86 processors: built for any of them through
// target attributes, and run only where the processor says it can.
//
// A stretch of 16 input bytes (32 for AVX2) is classified with two table
// shuffles per class (see NibbleClass). When all stand for themselves it is
// stored as it is. When every byte is plain, escaped, or half of a CR LF
// pair held within the stretch, each byte becomes a lane of four bytes (the
// byte; \ ' and two hex digits; \par for the CR; CR LF for the LF), and the
// lanes of four bytes at a time are packed with one shuffle, chosen by
// which of them are long, and stored whole. The bytes the lanes cannot take
// (a tab, a brace, the fragments of the Western face, a lone CR or LF, a
// CR whose LF is in the next stretch) go through the table: a 16-byte
// stretch holding any goes through it whole. A 32-byte stretch holding one
// or two goes through the lanes up to the first, that byte through the
// table, and the next stretch starts after it: a stretch holding none goes
// the same way, with the byte after it (and a CR's LF) through the table,
// which spares a branch that would guess wrongly as often as not in a
// Russian text. A 32-byte stretch holding more is done as two of 16, as a
// stretch of random bytes mostly is.
#include "convert/byte_classes.h"

#if defined(__x86_64__) || defined(__i386__)

#include <cpuid.h>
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
// Those written for any width need no instructions of their own.
#define SCRIVEL_PIECE(isa) __attribute__((target(isa), always_inline)) inline
#define SCRIVEL_SHARED __attribute__((always_inline)) inline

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

// The vector of each width, for the pieces written once for both: these
// use only the operators, which mean the same for any width and need no
// particular instructions.
template <int Bytes> struct Width;
template <> struct Width<16> { using Vector = __m128i; };
template <> struct Width<32> { using Vector = __m256i; };
template <int Bytes> using Vector = typename Width<Bytes>::Vector;

// Gives a constant a place in memory that the loop reads it from: otherwise
// the compiler builds it anew, in up to three instructions, wherever the
// loop uses it. (The few a translator does not use cost a store a call.)
template <typename V> SCRIVEL_SHARED void Hold(V* constant) { __asm__("" : "+m"(*constant)); }

// Fills *v with `pattern` repeated, or with one byte.
template <typename V> SCRIVEL_SHARED void Fill(V* v, const char (&pattern)[16]) {
  for (size_t at = 0; at < sizeof *v; at += 16) memcpy(reinterpret_cast<char*>(v) + at, pattern, 16);
  Hold(v);
}

template <typename V> SCRIVEL_SHARED void Fill(V* v, char byte) {
  memset(v, byte, sizeof *v);
  Hold(v);
}

// What the lanes are made of. Each lane byte starts as the escape's and is
// switched to what a CR, an LF or a plain byte puts there instead: by a
// blend where there is one, by xor elsewhere.
template <int Bytes> struct LaneBytes {
  Vector<Bytes> nibble, digits, backslash, quote, cr, lf, p, a, r;
  Vector<Bytes> backslashToCR, quoteToP, quoteToLF, zeroToA, dToR;  // a CR's digits would be 0 and d
  // For finding packings: each lane's bit in the index, and the index's
  // sum and scale.
  Vector<Bytes> longBit, pairBit, ones, packingSize;

  __attribute__((always_inline)) LaneBytes() {
    auto to = [](char from, char into) { return static_cast<char>(from ^ into); };
    Fill(&nibble, 0x0F);
    Fill(&digits, {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'});
    Fill(&backslash, '\\');
    Fill(&quote, '\'');
    Fill(&cr, '\r');
    Fill(&lf, '\n');
    Fill(&p, 'p');
    Fill(&a, 'a');
    Fill(&r, 'r');
    Fill(&backslashToCR, to('\\', '\r'));
    Fill(&quoteToP, to('\'', 'p'));
    Fill(&quoteToLF, to('\'', '\n'));
    Fill(&zeroToA, to('0', 'a'));
    Fill(&dToR, to('d', 'r'));
    Fill(&longBit, {1, 2, 4, 8, 1, 2, 4, 8, 1, 2, 4, 8, 1, 2, 4, 8});
    Fill(&pairBit, {16, 32, 64, '\x80', 16, 32, 64, '\x80', 16, 32, 64, '\x80', 16, 32, 64, '\x80'});
    Fill(&ones, 1);
    static_assert(sizeof(Packing) == 32, "a packing is 32 bytes");
    Fill(&packingSize, {32, 0, 32, 0, 32, 0, 32, 0, 32, 0, 32, 0, 32, 0, 32, 0});
  }
};

// A stretch looked at: its bytes and their nibbles; which bytes are not
// plain, which are CRs and which LFs, as vectors of 0xFF and as a bit a
// byte; and which the lanes cannot take.
template <int Bytes> struct Stretch {
  Vector<Bytes> v, lowNibbles, highNibbles, notPlain, cr, lf;
  uint32_t notPlainBits, crBits, lfBits, badBits;
};

// The bytes the lanes cannot take: others, but for the CRs with their LF
// next to them in the stretch, and those LFs.
SCRIVEL_SHARED uint32_t BadBits(uint32_t otherBits, uint32_t crBits, uint32_t lfBits) {
  uint32_t pairs = crBits & (lfBits >> 1);
  return otherBits & ~(pairs | pairs << 1);
}

// The four bytes of every lane, a vector each: `first` holds every byte's
// first lane byte, and so on. Bytes of a lane that its length leaves out
// are not looked at.
template <int Bytes> struct Lanes {
  Vector<Bytes> first, second, third, fourth;
};

SCRIVEL_PIECE("sse2") bool NoneAbove(__m128i v, __m128i first, __m128i last) {
  // Unsigned range check: signed compares of the bytes shifted by 0x80.
  const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
  __m128i x = _mm_xor_si128(v, bias);
  __m128i outside = _mm_or_si128(_mm_cmplt_epi8(x, first), _mm_cmpgt_epi8(x, last));
  return _mm_movemask_epi8(outside) == 0;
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

// The lanes of a stretch whose bytes are all plain, escaped, or halves of
// CR LF pairs: a plain byte is itself; an escape \ ' and its two hex
// digits; a CR \par; an LF the CR LF after the mark.
SCRIVEL_PIECE("ssse3") Lanes<16> LanesOf(const LaneBytes<16>& b, const Stretch<16>& s) {
  __m128i lead = _mm_xor_si128(b.backslash, _mm_and_si128(s.lf, b.backslashToCR));
  Lanes<16> lanes;
  lanes.first = _mm_xor_si128(s.v, _mm_and_si128(s.notPlain, _mm_xor_si128(s.v, lead)));
  lanes.second = _mm_xor_si128(b.quote, _mm_or_si128(_mm_and_si128(s.cr, b.quoteToP), _mm_and_si128(s.lf, b.quoteToLF)));
  lanes.third = _mm_xor_si128(_mm_shuffle_epi8(b.digits, s.highNibbles), _mm_and_si128(s.cr, b.zeroToA));
  lanes.fourth = _mm_xor_si128(_mm_shuffle_epi8(b.digits, s.lowNibbles), _mm_and_si128(s.cr, b.dToR));
  return lanes;
}

SCRIVEL_PIECE("avx2") Lanes<32> LanesOf(const LaneBytes<32>& b, const Stretch<32>& s) {
  Lanes<32> lanes;
  lanes.first = _mm256_blendv_epi8(s.v, _mm256_blendv_epi8(b.backslash, b.cr, s.lf), s.notPlain);
  lanes.second = _mm256_blendv_epi8(_mm256_blendv_epi8(b.quote, b.p, s.cr), b.lf, s.lf);
  lanes.third = _mm256_blendv_epi8(_mm256_shuffle_epi8(b.digits, s.highNibbles), b.a, s.cr);
  lanes.fourth = _mm256_blendv_epi8(_mm256_shuffle_epi8(b.digits, s.lowNibbles), b.r, s.cr);
  return lanes;
}

// Where in Packings each group of four bytes finds its packing: the
// packing's index, from which lanes are long and which are the LFs of
// pairs, times its size. Worked out for all the groups at once.
SCRIVEL_PIECE("ssse3") void FindPackings(const LaneBytes<16>& b, const Stretch<16>& s, uint32_t* at) {
  __m128i bits = _mm_or_si128(_mm_and_si128(_mm_andnot_si128(s.lf, s.notPlain), b.longBit), _mm_and_si128(s.lf, b.pairBit));
  __m128i index = _mm_madd_epi16(_mm_maddubs_epi16(bits, b.ones), b.packingSize);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at), index);
}

SCRIVEL_PIECE("avx2") void FindPackings(const LaneBytes<32>& b, const Stretch<32>& s, uint32_t* at) {
  __m256i bits = _mm256_or_si256(_mm256_and_si256(_mm256_andnot_si256(s.lf, s.notPlain), b.longBit),
                                 _mm256_and_si256(s.lf, b.pairBit));
  __m256i index = _mm256_madd_epi16(_mm256_maddubs_epi16(bits, b.ones), b.packingSize);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), index);
}

// Stores `count` groups of lanes, each packed by the packing at its offset.
// Returns where the next fragment goes.
SCRIVEL_PIECE("ssse3") char* StoreGroups(const __m128i* groups, int count, const uint32_t* at, char* out) {
  const char* packings = reinterpret_cast<const char*>(Packings.data());
  for (int g = 0; g < count; ++g) {
    const Packing& p = *reinterpret_cast<const Packing*>(packings + at[g]);
    __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i*>(p.shuffle));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(groups[g], mask));
    out += p.length;
  }
  return out;
}

// The lanes of 16 bytes, packed and stored.
SCRIVEL_PIECE("ssse3") char* PackLanes(const LaneBytes<16>& b, const Stretch<16>& s, char* out) {
  alignas(16) uint32_t at[4];
  FindPackings(b, s, at);
  Lanes<16> lanes = LanesOf(b, s);
  __m128i low01 = _mm_unpacklo_epi8(lanes.first, lanes.second);
  __m128i high01 = _mm_unpackhi_epi8(lanes.first, lanes.second);
  __m128i low23 = _mm_unpacklo_epi8(lanes.third, lanes.fourth);
  __m128i high23 = _mm_unpackhi_epi8(lanes.third, lanes.fourth);
  const __m128i groups[4] = {_mm_unpacklo_epi16(low01, low23), _mm_unpackhi_epi16(low01, low23),
                             _mm_unpacklo_epi16(high01, high23), _mm_unpackhi_epi16(high01, high23)};
  return StoreGroups(groups, 4, at, out);
}

// The same for 32 bytes: the unpacking keeps to each half, so the groups
// of the second half are the upper halves of the vectors.
SCRIVEL_PIECE("avx2") char* PackLanes(const LaneBytes<32>& b, const Stretch<32>& s, char* out) {
  alignas(32) uint32_t at[8];
  FindPackings(b, s, at);
  Lanes<32> lanes = LanesOf(b, s);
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
  return StoreGroups(groups, 8, at, out);
}

// The classes for 16 bytes: a bit a byte, set where it is not in c.
SCRIVEL_PIECE("ssse3") __m128i NotIn(const NibbleClass& c, __m128i lowNibbles, __m128i highNibbles) {
  __m128i low = _mm_load_si128(reinterpret_cast<const __m128i*>(c.low));
  __m128i high = _mm_load_si128(reinterpret_cast<const __m128i*>(c.high));
  __m128i hits = _mm_and_si128(_mm_shuffle_epi8(low, lowNibbles), _mm_shuffle_epi8(high, highNibbles));
  return _mm_cmpeq_epi8(hits, _mm_setzero_si128());
}

SCRIVEL_PIECE("avx2") __m256i NotIn(const NibbleClass& c, __m256i lowNibbles, __m256i highNibbles) {
  __m256i low = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(c.low)));
  __m256i high = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(c.high)));
  __m256i hits = _mm256_and_si256(_mm256_shuffle_epi8(low, lowNibbles), _mm256_shuffle_epi8(high, highNibbles));
  return _mm256_cmpeq_epi8(hits, _mm256_setzero_si256());
}

SCRIVEL_PIECE("ssse3") Stretch<16> LookAt(const LaneBytes<16>& b, const unsigned char* at) {
  Stretch<16> s;
  s.v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  s.lowNibbles = _mm_and_si128(s.v, b.nibble);
  s.highNibbles = _mm_and_si128(_mm_srli_epi16(s.v, 4), b.nibble);
  s.notPlain = NotIn(PlainBytes, s.lowNibbles, s.highNibbles);
  s.notPlainBits = static_cast<uint32_t>(_mm_movemask_epi8(s.notPlain));
  return s;
}

SCRIVEL_PIECE("avx2") Stretch<32> LookAt(const LaneBytes<32>& b, const unsigned char* at) {
  Stretch<32> s;
  s.v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  s.lowNibbles = _mm256_and_si256(s.v, b.nibble);
  s.highNibbles = _mm256_and_si256(_mm256_srli_epi16(s.v, 4), b.nibble);
  s.notPlain = NotIn(PlainBytes, s.lowNibbles, s.highNibbles);
  s.notPlainBits = static_cast<uint32_t>(_mm256_movemask_epi8(s.notPlain));
  return s;
}

// The rest of the look, for a stretch that is not all plain.
SCRIVEL_PIECE("ssse3") void LookCloser(const LaneBytes<16>& b, Stretch<16>* s) {
  s->cr = _mm_cmpeq_epi8(s->v, b.cr);
  s->lf = _mm_cmpeq_epi8(s->v, b.lf);
  s->crBits = static_cast<uint32_t>(_mm_movemask_epi8(s->cr));
  s->lfBits = static_cast<uint32_t>(_mm_movemask_epi8(s->lf));
  uint32_t otherBits = ~static_cast<uint32_t>(_mm_movemask_epi8(NotIn(OtherBytes, s->lowNibbles, s->highNibbles)));
  s->badBits = BadBits(otherBits & 0xFFFF, s->crBits, s->lfBits);
}

SCRIVEL_PIECE("avx2") void LookCloser(const LaneBytes<32>& b, Stretch<32>* s) {
  s->cr = _mm256_cmpeq_epi8(s->v, b.cr);
  s->lf = _mm256_cmpeq_epi8(s->v, b.lf);
  s->crBits = static_cast<uint32_t>(_mm256_movemask_epi8(s->cr));
  s->lfBits = static_cast<uint32_t>(_mm256_movemask_epi8(s->lf));
  uint32_t otherBits = ~static_cast<uint32_t>(_mm256_movemask_epi8(NotIn(OtherBytes, s->lowNibbles, s->highNibbles)));
  s->badBits = BadBits(otherBits, s->crBits, s->lfBits);
}

// One half of a 32-byte vector.
template <int half> SCRIVEL_PIECE("avx2") __m128i Half(__m256i v) {
  return half == 0 ? _mm256_castsi256_si128(v) : _mm256_extracti128_si256(v, half);
}

// A half of a 32-byte stretch, as a stretch of its own. A CR LF pair
// across the halves leaves the CR bad in the first, so the table takes it
// with its LF; the second is asked for only when the first took no more
// than its own 16 bytes.
template <int half> SCRIVEL_PIECE("avx2") Stretch<16> HalfOf(const Stretch<32>& s) {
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

// Plain text up to a line's end, as in most of an English text: the plain
// bytes as they are, the pair as its paragraph mark. Returns where the next
// stretch starts, or 0 when the stretch does not begin so.
template <int Bytes>
SCRIVEL_SHARED size_t PlainToLineEnd(const Stretch<Bytes>& s, const unsigned char* in, size_t i, size_t n, char** out) {
  size_t end = i + static_cast<size_t>(__builtin_ctz(s.notPlainBits));
  if (in[end] != '\r' || end + 1 >= n || in[end + 1] != '\n') return 0;
  memcpy(*out, &s.v, sizeof s.v);
  *out += end - i;
  memcpy(*out, "\\par\r\n\0", 8);
  *out += 6;
  return end + 2;
}

// After a stretch that the table took: the LF of a pair whose CR ended it.
SCRIVEL_SHARED size_t AfterTable(const unsigned char* in, size_t next, size_t n, uint32_t crBits) {
  return (crBits & 0x8000) && next < n && in[next] == '\n' ? next + 1 : next;
}

// 16 bytes looked at closely, through the lanes or the table; returns where
// the next stretch starts.
SCRIVEL_PIECE("ssse3") size_t Translate16(const LaneBytes<16>& b, const Stretch<16>& s, const unsigned char* in,
                                           size_t i, size_t n, char** out) {
  if (s.badBits == 0) {
    *out = PackLanes(b, s, *out);
    return i + 16;
  }
  *out = ThroughTable(s.v, PairedLF(s.cr, s.lf), *out);
  return AfterTable(in, i + 16, n, s.crBits);
}

// One stretch of 16 bytes from in[i]; returns where the next starts.
SCRIVEL_PIECE("ssse3") size_t Step16(const LaneBytes<16>& b, const unsigned char* in, size_t i, size_t n, char** out) {
  Stretch<16> s = LookAt(b, in + i);
  if (s.notPlainBits == 0) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(*out), s.v);
    *out += 16;
    return i + 16;
  }
  if (size_t next = PlainToLineEnd(s, in, i, n, out)) return next;
  LookCloser(b, &s);
  return Translate16(b, s, in, i, n, out);
}

// The start every translator shares: the LF of a pair split between calls.
SCRIVEL_SHARED size_t FirstByte(const unsigned char* in, const bool* afterCR) {
  return (*afterCR && in[0] == '\n') ? 1 : 0;
}

// And the end: the last bytes, too few for a stretch, one at a time.
SCRIVEL_SHARED size_t Finish(const unsigned char* in, size_t i, size_t n, bool* afterCR, const char* start, char* out) {
  TranslatePlainly(in, i, n, n, &out);
  *afterCR = in[n - 1] == '\r';
  return static_cast<size_t>(out - start);
}

}  // namespace

bool RunsSse2() { return __builtin_cpu_supports("sse2"); }
bool RunsSsse3() { return __builtin_cpu_supports("ssse3"); }
bool RunsAvx2() {
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2");
}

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

// Sixteen bytes at a time, as the notes at the top say.
SCRIVEL_KERNEL("ssse3") size_t TranslateSsse3(const unsigned char* in, size_t n, bool* afterCR, char* out) {
  if (n == 0) return 0;
  char* const start = out;
  const LaneBytes<16> b;
  size_t i = FirstByte(in, afterCR);
  while (i + 16 <= n) i = Step16(b, in, i, n, &out);
  return Finish(in, i, n, afterCR, start, out);
}

// Thirty-two bytes at a time, as the notes at the top say; what is left
// as the SSSE3 translator does it.
SCRIVEL_KERNEL("avx2,popcnt,bmi,bmi2") size_t TranslateAvx2(const unsigned char* in, size_t n, bool* afterCR,
                                                            char* out) {
  if (n == 0) return 0;
  char* const start = out;
  const LaneBytes<32> wide;
  const LaneBytes<16> narrow;
  size_t i = FirstByte(in, afterCR);
  uint64_t carry = 0;  // 1: in[i] is an LF whose CR's mark is written
  while (i + 32 < n) {  // a byte past the stretch, for the table
    Stretch<32> s = LookAt(wide, in + i);
    // Plain text with at most one line end, as English mostly is, one way
    // whether it holds one or not (the end of none is at 32): the stretch
    // as it is, the mark where the pair was, and the bytes after the pair,
    // read again from there. The next stretch is always 32 bytes on, so
    // that no load waits for where a line ended: a pair split by the
    // stretch's end is written whole here, and its LF, first in the next
    // stretch, is "carried": that stretch is stored a byte back, its LF
    // over the mark's own.
    uint64_t notPlain = s.notPlainBits & ~carry;
    uint64_t cr = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(s.v, wide.cr)));
    uint64_t lf = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(s.v, wide.lf))) |
                  static_cast<uint64_t>(in[i + 32] == '\n') << 32;
    uint64_t end = static_cast<uint64_t>(__builtin_ctzll(notPlain | (1ull << 32)));
    uint64_t pair = ((cr & (lf >> 1)) >> end & 1) << end;  // the CR of a pair at the end
    if ((notPlain & ~(pair | pair << 1)) == 0 && i + 66 <= n) {
      char* at = out - carry;
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), s.v);
      memcpy(at + end, "\\par\r\n\0", 8);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + end + 6),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + end + 2)));
      uint64_t crossing = pair >> 31;
      out = at + 32 + 4 * (pair != 0) + crossing;
      carry = crossing;
      i += 32;
      continue;
    }
    if (carry != 0) {  // a carried LF before the stretch takes another way
      carry = 0;
      ++i;
      continue;
    }
    LookCloser(wide, &s);
    // Three or more: each half as 16 bytes. With two, the second is in the
    // next stretch, which costs less than the halves in a Russian text.
    if (__builtin_popcount(s.badBits) >= 3) {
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
    unsigned bad = _tzcnt_u32(s.badBits);  // 32 with none
    uint32_t longs = s.notPlainBits & ~s.lfBits;
    char* lanesEnd = out + bad + 3 * __builtin_popcount(_bzhi_u32(longs, bad)) +
                     __builtin_popcount(_bzhi_u32(s.lfBits, bad));
    PackLanes(wide, s, out);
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

// Measuring: a plain byte writes one byte, an escaped one four, CR and LF
// six (a mark), less six for each LF right after a CR, which writes
// nothing; the other bytes are looked up one by one.

namespace {

// What the other bytes of a stretch but CR and LF (`bits`) write beyond
// one byte each.
SCRIVEL_SHARED size_t OthersBeyondOne(const unsigned char* at, uint32_t bits) {
  size_t extra = 0;
  for (; bits != 0; bits &= bits - 1) extra += FragmentTable[at[__builtin_ctz(bits)]].length - 1u;
  return extra;
}

// The size of a stretch that is not all plain, from its classes as bits;
// `crBefore` tells whether the byte before it is a CR.
SCRIVEL_SHARED size_t MeasureClasses(const unsigned char* at, int bytes, uint32_t notPlain, uint32_t other,
                                     uint32_t cr, uint32_t lf, uint32_t crBefore, size_t* pairs) {
  uint32_t lineEnds = cr | lf;
  *pairs += static_cast<size_t>(__builtin_popcount(lf & (cr << 1 | crBefore)));
  return static_cast<size_t>(bytes) + 3u * static_cast<size_t>(__builtin_popcount(notPlain & ~other)) +
         5u * static_cast<size_t>(__builtin_popcount(lineEnds)) + OthersBeyondOne(at, other & ~lineEnds);
}

// An LF first that is the second half of a pair split between calls.
SCRIVEL_SHARED size_t FirstPair(const unsigned char* in, const bool* afterCR) {
  return (*afterCR && in[0] == '\n') ? 1 : 0;
}

}  // namespace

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

SCRIVEL_KERNEL("avx2,popcnt,bmi,bmi2") size_t MeasureAvx2(const unsigned char* in, size_t n, bool* afterCR) {
  if (n == 0) return 0;
  const __m256i nibble = _mm256_set1_epi8(0x0F), cr = _mm256_set1_epi8('\r'), lf = _mm256_set1_epi8('\n');
  size_t total = 0, pairs = FirstPair(in, afterCR);
  uint32_t crBefore = 0;
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    __m256i low = _mm256_and_si256(v, nibble), high = _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble);
    uint32_t notPlain = static_cast<uint32_t>(_mm256_movemask_epi8(NotIn(PlainBytes, low, high)));
    if (notPlain == 0) {
      total += 32;
      crBefore = 0;
      continue;
    }
    uint32_t other = ~static_cast<uint32_t>(_mm256_movemask_epi8(NotIn(OtherBytes, low, high)));
    uint32_t crBits = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, cr)));
    uint32_t lfBits = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, lf)));
    total += MeasureClasses(in + i, 32, notPlain, other, crBits, lfBits, crBefore, &pairs);
    crBefore = crBits >> 31;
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

SCRIVEL_KERNEL("avx2,popcnt,bmi,bmi2") size_t AsciiAvx2(const unsigned char* in, size_t n) {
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

SCRIVEL_KERNEL("avx2,popcnt,bmi,bmi2") size_t OutsideAvx2(const NibbleClass& set, const unsigned char* in, size_t n) {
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

#if defined(__x86_64__)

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

#else  // a 32-bit build: no AVX-512 translator

bool RunsAvx512() { return false; }
size_t TranslateAvx512(const unsigned char*, size_t, bool*, char*) { return 0; }
size_t MeasureAvx512(const unsigned char*, size_t, bool*) { return 0; }
size_t AsciiAvx512(const unsigned char*, size_t) { return 0; }
size_t OutsideAvx512(const NibbleClass&, const unsigned char*, size_t) { return 0; }

#endif

#else  // no vector translators for this processor

bool RunsSse2() { return false; }
bool RunsSsse3() { return false; }
bool RunsAvx2() { return false; }
size_t TranslateSse2(const unsigned char*, size_t, bool*, char*) { return 0; }
size_t TranslateSsse3(const unsigned char*, size_t, bool*, char*) { return 0; }
size_t TranslateAvx2(const unsigned char*, size_t, bool*, char*) { return 0; }
size_t MeasureSse2(const unsigned char*, size_t, bool*) { return 0; }
size_t MeasureSsse3(const unsigned char*, size_t, bool*) { return 0; }
size_t MeasureAvx2(const unsigned char*, size_t, bool*) { return 0; }
size_t AsciiSse2(const unsigned char*, size_t) { return 0; }
size_t AsciiAvx2(const unsigned char*, size_t) { return 0; }
size_t OutsideSsse3(const NibbleClass&, const unsigned char*, size_t) { return 0; }
size_t OutsideAvx2(const NibbleClass&, const unsigned char*, size_t) { return 0; }
bool RunsAvx512() { return false; }
size_t TranslateAvx512(const unsigned char*, size_t, bool*, char*) { return 0; }
size_t MeasureAvx512(const unsigned char*, size_t, bool*) { return 0; }
size_t AsciiAvx512(const unsigned char*, size_t) { return 0; }
size_t OutsideAvx512(const NibbleClass&, const unsigned char*, size_t) { return 0; }

#endif
