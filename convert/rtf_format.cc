#include "convert/rtf_format.h"

#include <string.h>

const char RtfHeader[RtfHeaderLength + 1] =
    "{\\rtf1\\ansi\\deff0{\\fonttbl"
    "{\\f0\\fmodern\\fprq1\\fcharset204{\\*\\fname Courier New;}Courier New Cyr;}"
    "{\\f1\\fmodern\\fprq1\\fcharset0 Courier New;}}\r\n"
    "\\viewkind4\\uc1\\pard\\lang1033\\f0\\fs20";
static_assert(sizeof(RtfHeader) == RtfHeaderLength + 1, "header length");

const char RtfTrailer[RtfTrailerLength + 1] = "\\par\r\n}\r\n";
static_assert(sizeof(RtfTrailer) == RtfTrailerLength + 1, "trailer length");

namespace {

struct Exception {
  unsigned char byte;
  const char* text;
};

// Every byte that does not follow the two plain rules of BuildFragmentTable.
// A \f1 fragment opens a group so that the face it selects ends with it.
constexpr Exception Exceptions[] = {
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
  for (const Exception& exception : Exceptions) table[exception.byte] = MakeFragment(exception.text);
  return table;
}

}  // namespace

constexpr std::array<Fragment, 256> FragmentTable = BuildFragmentTable();

size_t TranslateBody(const unsigned char* in, size_t n, bool* afterCR, char* out) {
  size_t produced = 0;
  bool previousCR = *afterCR;
  for (size_t i = 0; i < n; ++i) {
    unsigned char byte = in[i];
    if (byte == '\n' && previousCR) {
      previousCR = false;
      continue;
    }
    previousCR = byte == '\r';
    memcpy(out + produced, &FragmentTable[byte], sizeof(Fragment));
    produced += FragmentTable[byte].length;
  }
  *afterCR = previousCR;
  return produced;
}
