// The document scrivel writes for an input of bytes b[0..n):
//   RtfHeader, RtfPageSetup, a blank where NeedsBlankAfterHeader(b[0]),
//   then the FragmentTable entry of every byte (an LF right after a CR
//   writes nothing, so CR LF is one paragraph mark), then RtfTrailer
//   together with its terminating zero byte.
// The input is read as Windows-1251 text: the default font is a Cyrillic
// fixed-pitch face, and the few fragments that need the Western face of the
// same family select it inside a group of their own, so it never spills
// onto the text that follows.
#ifndef SCRIVEL_CONVERT_RTF_FORMAT_H_
#define SCRIVEL_CONVERT_RTF_FORMAT_H_

#include <stddef.h>

#include <array>

// The lengths are taken from the literals and checked against the format,
// so a literal that loses or gains a byte does not compile.
inline constexpr char RtfHeader[] =
    "{\\rtf1\\ansi\\deff0{\\fonttbl"
    "{\\f0\\fmodern\\fprq1\\fcharset204{\\*\\fname Courier New;}Courier New Cyr;}"
    "{\\f1\\fmodern\\fprq1\\fcharset0 Courier New;}}\r\n"
    "\\viewkind4\\uc1\\pard\\lang1033\\f0\\fs20";
constexpr size_t RtfHeaderLength = sizeof(RtfHeader) - 1;
static_assert(RtfHeaderLength == 177, "the header is 177 bytes");

// The page the text is laid out on, right after the header: tab stops
// every 960 twips (8 characters of 10-point Courier, 6 points each), as
// plain texts were typed, and left and right margins of 0.75 inch, so that
// lines of 80 characters fit on Letter (84) and A4 (81). Paper size and the
// other margins stay the reader's.
inline constexpr char RtfPageSetup[] = "\\deftab960\\margl1080\\margr1080";
constexpr size_t RtfPageSetupLength = sizeof(RtfPageSetup) - 1;
static_assert(RtfPageSetupLength == 30, "the page setup is 30 bytes");

// Whether the bytes begin a file as a document of ours does: none at all,
// part of the header (a document cut short), or the whole header, followed
// by anything (the page setup, or straight the body, as documents had it
// before the page was set). Only such a file is replaced by a document.
constexpr bool StartsLikeADocument(const char* bytes, size_t length) {
  for (size_t i = 0; i < length && i < RtfHeaderLength; ++i) {
    if (bytes[i] != RtfHeader[i]) return false;
  }
  return true;
}

// A digit or a blank right after the page setup would run into its last
// control word, \margr1080: a digit as part of its parameter, a blank as
// its delimiter, which readers swallow. So when the text starts with one,
// one blank goes between them and the body: the delimiter, which every
// reader drops.
constexpr bool NeedsBlankAfterHeader(unsigned char first) {
  return first == ' ' || (first >= '0' && first <= '9');
}

// Written with its terminating zero: RtfTrailerLength + 1 bytes.
inline constexpr char RtfTrailer[] = "\\par\r\n}\r\n";
constexpr size_t RtfTrailerLength = sizeof(RtfTrailer) - 1;
static_assert(RtfTrailerLength == 9, "the trailer is 9 bytes and a zero");

// One table entry: `length` bytes of RTF text, zero-terminated, in a record
// of a fixed 16 bytes so that a fragment can be stored with one fixed-size copy.
struct Fragment {
  char text[15];
  unsigned char length;
};
static_assert(sizeof(Fragment) == 16, "a fragment is stored as one 16-byte block");

// Indexed by the unsigned input byte. Built at compile time; never changes.
extern const std::array<Fragment, 256> FragmentTable;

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

// One way of doing TranslateBody, MeasureBody, AsciiRun and RunOutside (in
// byte_classes.h), to the same contract and the same results.
struct Translator {
  const char* name;  // "scalar", the reference; "sse2", "ssse3", "avx2", "avx512"
  bool (*runs)();    // whether this processor runs it
  size_t (*translate)(const unsigned char* in, size_t n, bool* afterCR, char* out);
  size_t (*measure)(const unsigned char* in, size_t n, bool* afterCR);
  size_t (*ascii)(const unsigned char* in, size_t n);
  size_t (*outside)(const NibbleClass& set, const unsigned char* in, size_t n);
};

// The translators this build has: the scalar reference first, then the
// vector ones, each needing more of the processor than the one before and,
// on most text, faster (on one dense with bytes that need the table, such
// as random bytes, SSE2 may be the fastest).
extern const Translator Translators[];
extern const size_t TranslatorCount;

// Makes TranslateBody use the translator of that name, for tests and
// benchmarks; false, changing nothing, for one this build lacks or this
// processor does not run. Otherwise TranslateBody picks the last of
// Translators that the processor runs, once, at its first call.
bool UseTranslator(const char* name);
// The name of the translator TranslateBody uses.
const char* TranslatorInUse();

#endif  // SCRIVEL_CONVERT_RTF_FORMAT_H_
