// The document scrivel writes for an input of bytes b[0..n):
//   RtfHeader, RtfPageSetup, a blank where NeedsBlankAfterHeader(b[0]),
//   then the FragmentTable entry of every byte (an LF right after a CR
//   writes nothing, so CR LF is one paragraph mark), then RtfTrailer
//   together with its terminating zero byte.
// The input is read as Windows-1251 text: the default font is a Cyrillic
// fixed-pitch face, and the few fragments that need the Western face of the
// same family select it inside a group of their own, so it never spills
// onto the text that follows. The translators (convert/translators/)
// write the body.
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

// Each byte's fragment, by two plain rules and the exceptions to them
// listed here: built at compile time into FragmentTable, and again where
// the translators' byte classes are derived from it (byte_classes.cc in
// convert/translators/), so the two cannot differ.
struct FragmentException {
  unsigned char byte;
  const char* text;
};

// Every byte that does not follow the two plain rules of BuildFragmentTable.
// A \f1 fragment opens a group so that the face it selects ends with it.
inline constexpr FragmentException FragmentExceptions[] = {
    {0x09, "\\tab "},          {0x0A, "\\par\r\n"},        {0x0B, "\\line "},
    {0x0C, "\\page "},         {0x0D, "\\par\r\n"},        {0x5C, "\\\\"},
    {0x7B, "\\{"},             {0x7D, "\\}"},              {0x7F, "\x7f"},
    {0x82, "{\\f1\\'82}"},     {0x83, "\\f0\\'83"},        {0x84, "{\\f1\\'84}"},
    {0x8A, "\\f0\\'8a"},       {0x8B, "{\\f1\\'8b}"},      {0x8C, "\\f0\\'8c"},
    {0x91, "{\\f1\\lquote }"}, {0x92, "\\rquote "},        {0x93, "\\ldblquote "},
    {0x94, "\\rdblquote "},    {0x95, "\\bullet "},        {0x96, "\\endash "},
    {0x97, "\\emdash "},       {0x98, "\\u152?"},          {0x9A, "\\f0\\'9a"},
    {0x9B, "{\\f1\\'9b}"},     {0x9C, "\\f0\\'9c"},        {0xA0, "{\\f1\\~}"},
    {0xA1, "\\f0\\'a1"},       {0xA4, "{\\f1\\'a4}"},      {0xA5, "\\f0\\'a5"},
    {0xA6, "{\\f1\\'a6}"},     {0xA8, "\\f0\\'a8"},        {0xA9, "{\\f1\\'a9}"},
    {0xAA, "\\f0\\'aa"},       {0xAB, "{\\f1\\'ab}"},      {0xAD, "\\-"},
    {0xAF, "\\f0\\'af"},       {0xB0, "{\\f1\\'b0}"},      {0xB2, "\\f0\\'b2"},
    {0xB5, "{\\f1\\'b5}"},     {0xB8, "\\f0\\'b8"},        {0xB9, "{\\f1\\u8470?}"},
    {0xBA, "\\f0\\'ba"},       {0xBB, "{\\f1\\'bb}"},      {0xBC, "\\f0\\'bc"},
};

constexpr Fragment MakeFragment(const char* text) {
  Fragment fragment{};
  while (text[fragment.length] != '\0') {
    fragment.text[fragment.length] = text[fragment.length];
    ++fragment.length;
  }
  return fragment;
}

constexpr std::array<Fragment, 256> BuildFragmentTable() {
  std::array<Fragment, 256> table{};
  for (int byte = 0; byte < 256; ++byte) {
    Fragment& fragment = table[byte];
    if (byte >= 0x20 && byte <= 0x7E) {  // printable ASCII stands for itself
      fragment.text[0] = static_cast<char>(byte);
      fragment.length = 1;
    } else {  // everything else as a hexadecimal escape of the same byte
      const char digits[] = "0123456789abcdef";
      fragment.text[0] = '\\';
      fragment.text[1] = '\'';
      fragment.text[2] = digits[byte >> 4];
      fragment.text[3] = digits[byte & 15];
      fragment.length = 4;
    }
  }
  for (const FragmentException& exception : FragmentExceptions) table[exception.byte] = MakeFragment(exception.text);
  return table;
}

// Indexed by the unsigned input byte: BuildFragmentTable's, built at
// compile time (in rtf_format.cc); never changes.
extern const std::array<Fragment, 256> FragmentTable;

#endif  // SCRIVEL_CONVERT_RTF_FORMAT_H_
