// Telling a text that is plainly not Windows-1251 from its bytes, as they
// are converted: a UTF-8 text, a DOS text in code page 866, or a file that
// is no text at all. The document is made as is all the same; the run only
// says so. A Windows-1251 text is told apart within its first Cyrillic
// bytes, after which the check costs nothing.
#ifndef SCRIVEL_CONVERT_TEXT_CHECK_H_
#define SCRIVEL_CONVERT_TEXT_CHECK_H_

#include <stddef.h>
#include <stdint.h>

enum class TextKind { kWindows1251, kUtf8, kDos866, kBinary };

// A zero byte among the first this many bytes: no text, as version
// control tools judge binary files.
constexpr size_t BinaryWindow = 8000;

// What is known of a text from its first `seen` bytes.
struct TextCheck {
  uint64_t seen = 0;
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
  bool done = false;  // nothing more can change the verdict
};

// Takes the text's next `n` bytes into the check.
void CheckText(TextCheck* check, const unsigned char* bytes, size_t n);

// What the bytes taken in, all of the text, plainly are: UTF-8 when they
// are well-formed UTF-8 as a whole with some character of several bytes;
// code page 866 when, among the first pairs of letters, its own far
// outnumber Windows-1251's;
// Windows-1251 (as far as can be told) otherwise, which a zero byte among
// the first BinaryWindow overrules: no text.
TextKind KindOf(const TextCheck& check);

#endif  // SCRIVEL_CONVERT_TEXT_CHECK_H_
