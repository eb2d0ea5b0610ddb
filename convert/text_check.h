// Telling a text that is plainly not Windows-1251 from its bytes, as they
// are converted: a UTF-8 or UTF-16 text, a DOS text in code page 866, a
// KOI8-R text, or a file that is no text at all. The document is made as
// is all the same; the run only says so. A Windows-1251 text is told apart
// within its first Cyrillic bytes, after which the check costs nothing.
#ifndef SCRIVEL_CONVERT_TEXT_CHECK_H_
#define SCRIVEL_CONVERT_TEXT_CHECK_H_

#include <stddef.h>
#include <stdint.h>

enum class TextKind { kWindows1251, kUtf8, kUtf16, kDos866, kKoi8R, kBinary };

// A zero byte among the first this many bytes: no text, as version
// control tools judge binary files.
constexpr size_t BinaryWindow = 8000;

// KOI8-R against 1251: a score of the letters (bytes 0xC0 and above), in
// 1/16 nat, the log of how much likelier each is as Russian in the one
// reading than in the other. It decides for KOI8-R when it reaches
// KoiMargin, for 1251 when it falls to -WindowsMargin, and for 1251 too
// when it has taken KoiMostLetters. 64 nats for KOI8-R: the real 1251
// texts tried, vim's tutor and the system's catalogues in six Cyrillic
// languages, in both cases, reach at most 10 from their start and 31 from
// wherever they are cut. 32 for 1251, where a miss costs only a notice:
// the tutor and the Russian catalogues in KOI8-R fall no lower than -9 on
// their way (-23 cut anywhere), and reach 64 within 184 letters; a 1251
// text falls to -32 within some 50.
constexpr int KoiMargin = 64 * 16;
constexpr int WindowsMargin = 32 * 16;
constexpr unsigned KoiMostLetters = 512;
// A text of a few letters over and over ("ббб", which KOI8-R reads "ААА")
// says nothing of its language: a KOI8-R text has at least this many
// different letters among those the score took.
constexpr int KoiFewestLetters = 8;

// What is known of a text from its first `seen` bytes.
struct TextCheck {
  uint64_t seen = 0;
  bool utf16 = false;        // the text starts with a byte-order mark of UTF-16
  bool zero = false;         // a zero byte within BinaryWindow
  bool utf8 = true;          // every sequence so far is well-formed UTF-8
  bool multibyte = false;    // and one of them took several bytes
  unsigned pending = 0;      // continuation bytes the sequence still needs
  unsigned char low = 0x80;  // the range the next of them must be in
  unsigned char high = 0xBF;
  int previous = -1;         // the byte before the next one, -1 at the start
  unsigned dosPairs = 0;     // pairs of letters only code page 866 makes
  unsigned windowsPairs = 0;  // pairs of letters only Windows-1251 makes
  bool dosDecided = false;
  int koiScore = 0;          // how much likelier KOI8-R is than 1251, so far
  unsigned koiLetters = 0;   // letters, 0xC0 and above, that the score took
  uint64_t koiSeen = 0;      // and which of them: bit b - 0xC0 for byte b
  bool koiDecided = false;
  bool done = false;  // nothing more can change the verdict
};

// Takes the text's next `n` bytes into the check.
void CheckText(TextCheck* check, const unsigned char* bytes, size_t n);

// What the bytes taken in, all of the text, plainly are: where a zero byte
// is among the first BinaryWindow, UTF-16 when they start with its
// byte-order mark, else no text; else UTF-8 when they are well-formed
// UTF-8 as a whole with some character of several bytes; code page 866
// when, among the first pairs of letters, its own far outnumber
// Windows-1251's; KOI8-R when, letter by letter, the frequency in Russian
// of each under that reading against 1251's reaches KoiMargin before it
// falls to -WindowsMargin, within the first KoiMostLetters, and
// KoiFewestLetters different ones took part; Windows-1251 (as far as can
// be told) otherwise.
TextKind KindOf(const TextCheck& check);

#endif  // SCRIVEL_CONVERT_TEXT_CHECK_H_
