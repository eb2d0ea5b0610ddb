// Each translator's own functions, to the contract of translators.h, for
// registry.cc to list: the scalar reference's (scalar.cc) and those of the
// x86 instruction sets (sse.cc, avx2.cc and, in 64-bit builds, avx512.cc),
// which a build for another processor has not. Runs* tells whether this
// processor runs that translator.
#ifndef SCRIVEL_CONVERT_TRANSLATORS_KERNELS_H_
#define SCRIVEL_CONVERT_TRANSLATORS_KERNELS_H_

#include <stddef.h>

#include "convert/translators/translators.h"

size_t TranslateScalar(const unsigned char* in, size_t n, bool* afterCR, char* out);
size_t MeasureScalar(const unsigned char* in, size_t n, bool* afterCR);
size_t AsciiScalar(const unsigned char* in, size_t n);
size_t OutsideScalar(const NibbleClass& set, const unsigned char* in, size_t n);

// sse.cc (SSE2 has no shuffle to look a class up with: it runs OutsideScalar)
bool RunsSse2();
bool RunsSsse3();
size_t TranslateSse2(const unsigned char* in, size_t n, bool* afterCR, char* out);
size_t TranslateSsse3(const unsigned char* in, size_t n, bool* afterCR, char* out);
size_t MeasureSse2(const unsigned char* in, size_t n, bool* afterCR);
size_t MeasureSsse3(const unsigned char* in, size_t n, bool* afterCR);
size_t AsciiSse2(const unsigned char* in, size_t n);  // SSSE3's too
size_t OutsideSsse3(const NibbleClass& set, const unsigned char* in, size_t n);

// avx2.cc
bool RunsAvx2();
size_t TranslateAvx2(const unsigned char* in, size_t n, bool* afterCR, char* out);
size_t MeasureAvx2(const unsigned char* in, size_t n, bool* afterCR);
size_t AsciiAvx2(const unsigned char* in, size_t n);
size_t OutsideAvx2(const NibbleClass& set, const unsigned char* in, size_t n);

// avx512.cc
bool RunsAvx512();
size_t TranslateAvx512(const unsigned char* in, size_t n, bool* afterCR, char* out);
size_t MeasureAvx512(const unsigned char* in, size_t n, bool* afterCR);
size_t AsciiAvx512(const unsigned char* in, size_t n);
size_t OutsideAvx512(const NibbleClass& set, const unsigned char* in, size_t n);

#endif  // SCRIVEL_CONVERT_TRANSLATORS_KERNELS_H_
