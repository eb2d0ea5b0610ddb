// The table of the translators this build has, and the choice among them
// at run time: the scalar reference always; the x86 ones where CMake built
// them (SCRIVEL_X86_TRANSLATORS: sse.cc and avx2.cc, for an x86 processor;
// SCRIVEL_AVX512_TRANSLATOR: avx512.cc, for a 64-bit one).
#include <string.h>

#include "convert/translators/kernels.h"
#include "convert/translators/translators.h"

namespace {

bool AlwaysRuns() { return true; }

}  // namespace

const Translator Translators[] = {
    {"scalar", AlwaysRuns, TranslateScalar, MeasureScalar, AsciiScalar, OutsideScalar},
#if defined(SCRIVEL_X86_TRANSLATORS)
    {"sse2", RunsSse2, TranslateSse2, MeasureSse2, AsciiSse2, OutsideScalar},
    {"ssse3", RunsSsse3, TranslateSsse3, MeasureSsse3, AsciiSse2, OutsideSsse3},
    {"avx2", RunsAvx2, TranslateAvx2, MeasureAvx2, AsciiAvx2, OutsideAvx2},
#endif
#if defined(SCRIVEL_AVX512_TRANSLATOR)
    {"avx512", RunsAvx512, TranslateAvx512, MeasureAvx512, AsciiAvx512, OutsideAvx512},
#endif
};
const size_t TranslatorCount = sizeof Translators / sizeof Translators[0];

namespace {

const Translator* inUse = nullptr;  // chosen at the first translation

const Translator& Chosen() {
  if (inUse == nullptr) {
    inUse = &Translators[0];
    for (const Translator& t : Translators) {
      if (t.runs()) inUse = &t;
    }
  }
  return *inUse;
}

}  // namespace

size_t TranslateBody(const unsigned char* in, size_t n, bool* afterCR, char* out) {
  return Chosen().translate(in, n, afterCR, out);
}

size_t MeasureBody(const unsigned char* in, size_t n, bool* afterCR) {
  return Chosen().measure(in, n, afterCR);
}

size_t AsciiRun(const unsigned char* in, size_t n) { return Chosen().ascii(in, n); }

size_t RunOutside(const NibbleClass& set, const unsigned char* in, size_t n) { return Chosen().outside(set, in, n); }

bool UseTranslator(const char* name) {
  for (const Translator& t : Translators) {
    if (strcmp(t.name, name) == 0 && t.runs()) {
      inUse = &t;
      return true;
    }
  }
  return false;
}

const char* TranslatorInUse() { return Chosen().name; }
