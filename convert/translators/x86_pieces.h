// The pieces the x86 translators share (sse.cc, avx2.cc, avx512.cc), each
// inlined into the translator that uses it and built for the instructions
// of that one, so that every translator builds for any x86 processor and
// runs only where the processor says it can.
//
// A stretch of 16 input bytes (32 for AVX2) is classified with two table
// shuffles per class (see NibbleClass). When all stand for themselves but
// for up to two line ends (CR LF pairs, or a CR or LF alone), it is stored
// as it is, and again from each end on with its mark put in, the next
// stretch always a stretch on (a pair split by the stretch's end is written
// whole, and its LF "carried": the next stretch, if plain too, is stored a
// byte back, its LF over the mark's own). When every byte is plain,
// escaped, half of a CR LF pair held within the stretch, or a backslash or
// brace, each byte becomes a lane of four bytes (the byte; \ ' and two hex
// digits; \par for the CR; CR LF for the LF; \ and the byte), and the lanes
// of four bytes at a time are packed with one shuffle, chosen by which of
// them are long and which short, and stored whole. The bytes the lanes
// cannot take (a tab, the fragments of the Western face, a lone CR or LF,
// a CR whose LF is in the next stretch) go through the table: a 16-byte
// stretch holding any goes through it whole. A 32-byte stretch holding one
// or two goes through the lanes up to the first, that byte through the
// table, and the next stretch starts after it: a stretch holding none goes
// the same way, with the byte after it (and a CR's LF) through the table,
// which spares a branch that would guess wrongly as often as not in a
// Russian text. A 32-byte stretch holding more is done as two of 16, as a
// stretch of random bytes mostly is. (The AVX-512 translator's way of
// putting such a byte's fragment in among the lanes, the lanes after it
// stored again further on, costs AVX2, without a compress or masked
// stores, more than going on after it: measured so on Russian text.)
#ifndef SCRIVEL_CONVERT_TRANSLATORS_X86_PIECES_H_
#define SCRIVEL_CONVERT_TRANSLATORS_X86_PIECES_H_

#if !defined(__x86_64__) && !defined(__i386__)
#error "the vector translators are for x86 processors; CMake builds them for no others"
#endif

#include <immintrin.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <array>

#include "convert/translators/byte_classes.h"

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

// How to pack four lanes of four bytes, indexed by which lanes are long (4
// bytes: bits 0-3) and which are short (2 bytes: bits 4-7: CR LF, or a
// backslash and a backslash or brace); the others hold one byte.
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

inline constexpr std::array<Packing, 256> Packings = BuildPackings();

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

// A backslash or brace, written as a backslash and itself, can be a lane of
// two: the bytes of 0x40-0x7F that are not plain (byte_classes.cc checks
// that of the table).
SCRIVEL_PIECE("ssse3") __m128i TwiceOf(const Stretch<16>& s) {
  __m128i highs = _mm_and_si128(s.v, _mm_set1_epi8(static_cast<char>(0xC0)));
  return _mm_and_si128(s.notPlain, _mm_cmpeq_epi8(highs, _mm_set1_epi8(0x40)));
}

// The lanes of a stretch whose bytes are all plain, escaped, halves of CR
// LF pairs or, marked in `twice`, backslashes and braces: a plain byte is
// itself; an escape \ ' and its two hex digits; a CR \par; an LF the CR LF
// after the mark; a backslash or brace \ and itself.
SCRIVEL_PIECE("ssse3") Lanes<16> LanesOf(const LaneBytes<16>& b, const Stretch<16>& s, __m128i twice) {
  __m128i lead = _mm_xor_si128(b.backslash, _mm_and_si128(s.lf, b.backslashToCR));
  Lanes<16> lanes;
  lanes.first = _mm_xor_si128(s.v, _mm_and_si128(s.notPlain, _mm_xor_si128(s.v, lead)));
  lanes.second = _mm_xor_si128(b.quote, _mm_or_si128(_mm_or_si128(_mm_and_si128(s.cr, b.quoteToP), _mm_and_si128(s.lf, b.quoteToLF)),
                                                     _mm_and_si128(twice, _mm_xor_si128(s.v, b.quote))));
  lanes.third = _mm_xor_si128(_mm_shuffle_epi8(b.digits, s.highNibbles), _mm_and_si128(s.cr, b.zeroToA));
  lanes.fourth = _mm_xor_si128(_mm_shuffle_epi8(b.digits, s.lowNibbles), _mm_and_si128(s.cr, b.dToR));
  return lanes;
}

// Where in Packings each group of four bytes finds its packing: the
// packing's index, from which lanes are long and which are short (the LFs
// of pairs, and `twice`), times its size. Worked out for all the groups at
// once.
SCRIVEL_PIECE("ssse3") void FindPackings(const LaneBytes<16>& b, const Stretch<16>& s, __m128i twice, uint32_t* at) {
  __m128i shorts = _mm_or_si128(s.lf, twice);
  __m128i bits = _mm_or_si128(_mm_and_si128(_mm_andnot_si128(shorts, s.notPlain), b.longBit), _mm_and_si128(shorts, b.pairBit));
  __m128i index = _mm_madd_epi16(_mm_maddubs_epi16(bits, b.ones), b.packingSize);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at), index);
}

// Stores `count` groups of lanes, each packed by the packing at its offset.
// Returns where the next fragment goes.
SCRIVEL_PIECE("ssse3") char* StoreGroups(const __m128i* groups, int count, const uint32_t* at, char* out) {
  const char* packings = reinterpret_cast<const char*>(Packings.data());
  // The shuffles are read through a copy of the table's address that the
  // compiler cannot see is the same: it then reads both the shuffle and the
  // length at the table plus the offset, rather than adding the two first,
  // an instruction a group.
  const char* shuffles = packings;
  __asm__("" : "+r"(shuffles));
  for (int g = 0; g < count; ++g) {
    __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i*>(shuffles + at[g] + offsetof(Packing, shuffle)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(groups[g], mask));
    out += static_cast<unsigned char>(packings[at[g] + offsetof(Packing, length)]);
  }
  return out;
}

// The lanes of 16 bytes, packed and stored.
SCRIVEL_PIECE("ssse3") char* PackLanes(const LaneBytes<16>& b, const Stretch<16>& s, __m128i twice, char* out) {
  alignas(16) uint32_t at[4];
  FindPackings(b, s, twice, at);
  Lanes<16> lanes = LanesOf(b, s, twice);
  __m128i low01 = _mm_unpacklo_epi8(lanes.first, lanes.second);
  __m128i high01 = _mm_unpackhi_epi8(lanes.first, lanes.second);
  __m128i low23 = _mm_unpacklo_epi8(lanes.third, lanes.fourth);
  __m128i high23 = _mm_unpackhi_epi8(lanes.third, lanes.fourth);
  const __m128i groups[4] = {_mm_unpacklo_epi16(low01, low23), _mm_unpackhi_epi16(low01, low23),
                             _mm_unpacklo_epi16(high01, high23), _mm_unpackhi_epi16(high01, high23)};
  return StoreGroups(groups, 4, at, out);
}

// The classes for 16 bytes: a bit a byte, set where it is not in c.
SCRIVEL_PIECE("ssse3") __m128i NotIn(const NibbleClass& c, __m128i lowNibbles, __m128i highNibbles) {
  __m128i low = _mm_load_si128(reinterpret_cast<const __m128i*>(c.low));
  __m128i high = _mm_load_si128(reinterpret_cast<const __m128i*>(c.high));
  __m128i hits = _mm_and_si128(_mm_shuffle_epi8(low, lowNibbles), _mm_shuffle_epi8(high, highNibbles));
  return _mm_cmpeq_epi8(hits, _mm_setzero_si128());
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

// The rest of the look, for a stretch that is not all plain.
SCRIVEL_PIECE("ssse3") void LookCloser(const LaneBytes<16>& b, Stretch<16>* s) {
  s->cr = _mm_cmpeq_epi8(s->v, b.cr);
  s->lf = _mm_cmpeq_epi8(s->v, b.lf);
  s->crBits = static_cast<uint32_t>(_mm_movemask_epi8(s->cr));
  s->lfBits = static_cast<uint32_t>(_mm_movemask_epi8(s->lf));
  uint32_t otherBits = ~static_cast<uint32_t>(_mm_movemask_epi8(NotIn(OtherBytes, s->lowNibbles, s->highNibbles)));
  s->badBits = BadBits(otherBits & 0xFFFF, s->crBits, s->lfBits);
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
  if (s.badBits == 0) {  // (so no backslash or brace either)
    *out = PackLanes(b, s, _mm_setzero_si128(), *out);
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

// Measuring: every byte's length looked up in vectors, a row of 16 of the
// length table by the byte's low nibble, the row by its high nibble.

// The rows of the length table (FragmentLengths) that a measurer looks
// bytes up in, each repeated to the vector's width: those whose lengths
// differ (0, 5, 7 and 8 to 11, in the order of `row`); the others are all
// escapes or all plain bytes, `four` or `one` (byte_classes.cc checks
// that of the table).
template <int Bytes> struct LengthRows {
  enum { k0, k5, k7, k8, k9, kA, kB };
  Vector<Bytes> row[7];
  Vector<Bytes> one, four, nibble;
  Vector<Bytes> backslash, open, close, spaceBits;  // \ { }, and 0x60: the bits 0x20-0x7F have

  __attribute__((always_inline)) LengthRows() {
    const int rowOf[7] = {0, 5, 7, 8, 9, 10, 11};
    for (int k = 0; k < 7; ++k) {
      char bytes[16];
      memcpy(bytes, FragmentLengths.length + 16 * rowOf[k], 16);
      for (size_t at = 0; at < sizeof row[k]; at += 16) memcpy(reinterpret_cast<char*>(&row[k]) + at, bytes, 16);
      Hold(&row[k]);
    }
    Fill(&one, 1);
    Fill(&four, 4);
    Fill(&nibble, 0x0F);
    Fill(&backslash, '\\');
    Fill(&open, '{');
    Fill(&close, '}');
    Fill(&spaceBits, 0x60);
  }
};

// An LF first that is the second half of a pair split between calls.
SCRIVEL_SHARED size_t FirstPair(const unsigned char* in, const bool* afterCR) {
  return (*afterCR && in[0] == '\n') ? 1 : 0;
}

#endif  // SCRIVEL_CONVERT_TRANSLATORS_X86_PIECES_H_
