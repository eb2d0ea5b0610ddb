// What the translators share: the byte classes of the fragment table, as
// the vector translators look them up (built in byte_classes.cc), and the
// translation of a stretch one byte at a time. For the translators and the
// text check, which skips through a text by a class of its own.
#ifndef SCRIVEL_CONVERT_TRANSLATORS_BYTE_CLASSES_H_
#define SCRIVEL_CONVERT_TRANSLATORS_BYTE_CLASSES_H_

#include <stddef.h>
#include <string.h>

#include "convert/rtf_format.h"

// A set of bytes as two 16-entry tables: byte b belongs when
// low[b & 15] & high[b >> 4] is not zero, which one shuffle of each table
// answers for a whole vector of bytes at once.
struct NibbleClass {
  alignas(16) unsigned char low[16];
  alignas(16) unsigned char high[16];
};

// Gives each high nibble whose row of low nibbles differs from the others'
// a bit of its own; the set fits when there are at most eight such rows.
struct Classified {
  NibbleClass tables;
  bool fits;
};

constexpr Classified Classify(bool (*member)(int)) {
  Classified result{};
  unsigned rows[8] = {};
  int used = 0;
  result.fits = true;
  for (int high = 0; high < 16; ++high) {
    unsigned row = 0;
    for (int low = 0; low < 16; ++low) row |= member(high * 16 + low) ? 1u << low : 0u;
    if (row == 0) continue;
    int bit = 0;
    while (bit < used && rows[bit] != row) ++bit;
    if (bit == used) {
      if (used == 8) {
        result.fits = false;
        return result;
      }
      rows[used++] = row;
    }
    result.tables.high[high] |= static_cast<unsigned char>(1u << bit);
    for (int low = 0; low < 16; ++low) {
      if (row & (1u << low)) result.tables.low[low] |= static_cast<unsigned char>(1u << bit);
    }
  }
  return result;
}

constexpr bool InSet(const NibbleClass& set, unsigned char byte) {
  return (set.low[byte & 15] & set.high[byte >> 4]) != 0;
}

// Bytes written as themselves, and bytes written neither so nor as the
// escape \'xx of their own value (CR and LF among them); both derived from
// FragmentTable when it is built.
extern const NibbleClass PlainBytes;
extern const NibbleClass OtherBytes;
// And those of them whose fragment is not a backslash and themselves.
extern const NibbleClass OthersLessTwice;

// The length of every byte's fragment, as FragmentTable has it, laid out
// for vectors to look up.
struct LengthTable {
  alignas(64) unsigned char length[256];
};
extern const LengthTable FragmentLengths;

// FragmentTable's records, then an empty one at NothingRecord: where a
// translator points the LF of a CR LF pair whose CR wrote the mark.
extern const std::array<Fragment, 257> FragmentRecords;
constexpr size_t NothingRecord = 256;

// The plain bytes as a range less a few exceptions, for the translators
// that have no shuffle: b is plain when PlainFirst <= b <= PlainLast and b
// is none of PlainGaps.
extern const unsigned char PlainFirst, PlainLast;
extern const unsigned char PlainGaps[3];

// Translates in[i..end) a byte at a time, folding CR LF (the LF may be
// in[end], when end < n); returns the next byte to translate (end, or
// end + 1 when the LF after in[end - 1] was taken too) and moves *out on.
inline size_t TranslatePlainly(const unsigned char* in, size_t i, size_t end, size_t n,
                               char** out) {
  char* next = *out;
  for (; i < end; ++i) {
    memcpy(next, &FragmentTable[in[i]], sizeof(Fragment));
    next += FragmentTable[in[i]].length;
    if (in[i] == '\r' && i + 1 < n && in[i + 1] == '\n') ++i;
  }
  *out = next;
  return i;
}

// The size of the fragments of in[i..n), one byte at a time, with the
// pairs of them that fold into one mark counted in *pairs: an LF right
// after a CR, in[i - 1] included. For the measurers' last few bytes.
inline size_t MeasurePlainly(const unsigned char* in, size_t i, size_t n, size_t* pairs) {
  size_t total = 0;
  for (; i < n; ++i) {
    total += FragmentTable[in[i]].length;
    if (in[i] == '\n' && i > 0 && in[i - 1] == '\r') ++*pairs;
  }
  return total;
}

// The same for `count` bytes that hold no CR, so no pair to fold: without a
// test per byte. Returns i + count.
template <int count>
inline size_t TranslateWithoutCR(const unsigned char* in, size_t i, char** out) {
  static_assert(count % 8 == 0, "whole words");
  char* next = *out;
  // Eight at a time, each read before the stores: unrolled further, the
  // compiler runs out of registers and the stores hold the reads up.
  for (int word = 0; word < count; word += 8) {
    unsigned char block[8];
    memcpy(block, in + i + word, 8);
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
      memcpy(next, &FragmentTable[block[k]], sizeof(Fragment));
      next += FragmentTable[block[k]].length;
    }
  }
  *out = next;
  return i + count;
}

#endif  // SCRIVEL_CONVERT_TRANSLATORS_BYTE_CLASSES_H_
