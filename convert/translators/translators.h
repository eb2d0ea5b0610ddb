// The translators, which turn a text's bytes into its document's body
// (FragmentTable's fragment of every byte, CR LF folded into one mark: see
// rtf_format.h), measure that body before it is written, and skip through
// a text for the look at its kind. Each does all of that to the contract
// below, with the same results: the scalar reference, and vector ones for
// x86 processors. Of those a build has, the fastest the processor runs is
// chosen once, at the first call.
#ifndef SCRIVEL_CONVERT_TRANSLATORS_TRANSLATORS_H_
#define SCRIVEL_CONVERT_TRANSLATORS_TRANSLATORS_H_

#include <stddef.h>

#include "convert/rtf_format.h"

// Translates the input bytes in[0..n) into out and returns the number of
// document bytes produced. out must have room for n * sizeof(Fragment)
// bytes: every byte stores a whole record, of which `length` bytes count.
// *afterCR tells whether the byte before in[0] was a CR (false at the start
// of a file) and is left telling the same of in[n-1], so a file may be
// translated in pieces and a CR LF pair split between two still folds.
// It reads nothing past in[n-1], and stores nothing past
// out + n * sizeof(Fragment). Done by the fastest translator the processor
// runs (see UseTranslator).
size_t TranslateBody(const unsigned char* in, size_t n, bool* afterCR, char* out);

// The number of bytes TranslateBody would produce for in[0..n), with
// *afterCR as it takes and leaves it, without producing them: what a
// document's size is worked out from before it is written. Done by the
// translator in use.
size_t MeasureBody(const unsigned char* in, size_t n, bool* afterCR);

// How many bytes from in[0], of in[0..n), are ASCII (below 0x80): what a
// look at a text's kind skips at once. Done by the translator in use.
size_t AsciiRun(const unsigned char* in, size_t n);

struct NibbleClass;  // a set of bytes, as byte_classes.h has it

// How many bytes from in[0], of in[0..n), are not in `set`: the run the
// text check skips at once. Done by the translator in use.
size_t RunOutside(const NibbleClass& set, const unsigned char* in, size_t n);

// One way of doing TranslateBody, MeasureBody, AsciiRun and RunOutside, to
// the same contract and the same results.
struct Translator {
  const char* name;  // "scalar", the reference; "sse2", "ssse3", "avx2", "avx512"
  bool (*runs)();    // whether this processor runs it
  size_t (*translate)(const unsigned char* in, size_t n, bool* afterCR, char* out);
  size_t (*measure)(const unsigned char* in, size_t n, bool* afterCR);
  size_t (*ascii)(const unsigned char* in, size_t n);
  size_t (*outside)(const NibbleClass& set, const unsigned char* in, size_t n);
};

// The translators this build has, and only those: the scalar reference
// first, then the vector ones built for the build's processor (on x86
// SSE2, SSSE3, AVX2 and, in a 64-bit build, AVX-512), each needing more of
// the processor than the one before and, on most text, faster (on one
// dense with bytes that need the table, such as random bytes, SSE2 may be
// the fastest).
extern const Translator Translators[];
extern const size_t TranslatorCount;

// Makes TranslateBody use the translator of that name, for tests and
// benchmarks; false, changing nothing, for one this build lacks or this
// processor does not run. Otherwise TranslateBody picks the last of
// Translators that the processor runs, once, at its first call.
bool UseTranslator(const char* name);
// The name of the translator TranslateBody uses.
const char* TranslatorInUse();

#endif  // SCRIVEL_CONVERT_TRANSLATORS_TRANSLATORS_H_
