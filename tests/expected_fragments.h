// The document format written out by hand, for the tests to hold the
// program to: header, trailer, every fragment, and the body rule done the
// plain way.
#ifndef SCRIVEL_TESTS_EXPECTED_FRAGMENTS_H_
#define SCRIVEL_TESTS_EXPECTED_FRAGMENTS_H_

#include <string>

inline const std::string ExpectedHeader =
    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fmodern\\fprq1\\fcharset204{\\*\\fname Courier "
    "New;}Courier New Cyr;}{\\f1\\fmodern\\fprq1\\fcharset0 Courier New;}}\r\n"
    "\\viewkind4\\uc1\\pard\\lang1033\\f0\\fs20";
// Right after the header, the page: tab stops every 960 twips, left and
// right margins of 1080.
inline const std::string ExpectedPageSetup = "\\deftab960\\margl1080\\margr1080";
// How every document starts.
inline const std::string ExpectedStart = ExpectedHeader + ExpectedPageSetup;
// The document ends in } CR LF and a zero byte.
inline const std::string ExpectedTrailer("\\par\r\n}\r\n\0", 10);

// Every entry, as the format defines it: printable ASCII as itself,
// everything else as \'xx, and the listed exceptions; \f1 fragments in a
// group of their own; 0x88 a plain escape like its neighbours.
inline const char* const ExpectedFragments[256] = {
    /* 00 */ "\\'00", "\\'01", "\\'02", "\\'03", "\\'04", "\\'05", "\\'06", "\\'07",
    /* 08 */ "\\'08", "\\tab ", "\\par\r\n", "\\line ", "\\page ", "\\par\r\n", "\\'0e", "\\'0f",
    /* 10 */ "\\'10", "\\'11", "\\'12", "\\'13", "\\'14", "\\'15", "\\'16", "\\'17",
    /* 18 */ "\\'18", "\\'19", "\\'1a", "\\'1b", "\\'1c", "\\'1d", "\\'1e", "\\'1f",
    /* 20 */ " ", "!", "\"", "#", "$", "%", "&", "'",
    /* 28 */ "(", ")", "*", "+", ",", "-", ".", "/",
    /* 30 */ "0", "1", "2", "3", "4", "5", "6", "7",
    /* 38 */ "8", "9", ":", ";", "<", "=", ">", "?",
    /* 40 */ "@", "A", "B", "C", "D", "E", "F", "G",
    /* 48 */ "H", "I", "J", "K", "L", "M", "N", "O",
    /* 50 */ "P", "Q", "R", "S", "T", "U", "V", "W",
    /* 58 */ "X", "Y", "Z", "[", "\\\\", "]", "^", "_",
    /* 60 */ "`", "a", "b", "c", "d", "e", "f", "g",
    /* 68 */ "h", "i", "j", "k", "l", "m", "n", "o",
    /* 70 */ "p", "q", "r", "s", "t", "u", "v", "w",
    /* 78 */ "x", "y", "z", "\\{", "|", "\\}", "~", "\x7f",
    /* 80 */ "\\'80", "\\'81", "{\\f1\\'82}", "\\f0\\'83", "{\\f1\\'84}", "\\'85", "\\'86", "\\'87",
    /* 88 */ "\\'88", "\\'89", "\\f0\\'8a", "{\\f1\\'8b}", "\\f0\\'8c", "\\'8d", "\\'8e", "\\'8f",
    /* 90 */ "\\'90", "{\\f1\\lquote }", "\\rquote ", "\\ldblquote ", "\\rdblquote ", "\\bullet ", "\\endash ", "\\emdash ",
    /* 98 */ "\\u152?", "\\'99", "\\f0\\'9a", "{\\f1\\'9b}", "\\f0\\'9c", "\\'9d", "\\'9e", "\\'9f",
    /* A0 */ "{\\f1\\~}", "\\f0\\'a1", "\\'a2", "\\'a3", "{\\f1\\'a4}", "\\f0\\'a5", "{\\f1\\'a6}", "\\'a7",
    /* A8 */ "\\f0\\'a8", "{\\f1\\'a9}", "\\f0\\'aa", "{\\f1\\'ab}", "\\'ac", "\\-", "\\'ae", "\\f0\\'af",
    /* B0 */ "{\\f1\\'b0}", "\\'b1", "\\f0\\'b2", "\\'b3", "\\'b4", "{\\f1\\'b5}", "\\'b6", "\\'b7",
    /* B8 */ "\\f0\\'b8", "{\\f1\\u8470?}", "\\f0\\'ba", "{\\f1\\'bb}", "\\f0\\'bc", "\\'bd", "\\'be", "\\'bf",
    /* C0 */ "\\'c0", "\\'c1", "\\'c2", "\\'c3", "\\'c4", "\\'c5", "\\'c6", "\\'c7",
    /* C8 */ "\\'c8", "\\'c9", "\\'ca", "\\'cb", "\\'cc", "\\'cd", "\\'ce", "\\'cf",
    /* D0 */ "\\'d0", "\\'d1", "\\'d2", "\\'d3", "\\'d4", "\\'d5", "\\'d6", "\\'d7",
    /* D8 */ "\\'d8", "\\'d9", "\\'da", "\\'db", "\\'dc", "\\'dd", "\\'de", "\\'df",
    /* E0 */ "\\'e0", "\\'e1", "\\'e2", "\\'e3", "\\'e4", "\\'e5", "\\'e6", "\\'e7",
    /* E8 */ "\\'e8", "\\'e9", "\\'ea", "\\'eb", "\\'ec", "\\'ed", "\\'ee", "\\'ef",
    /* F0 */ "\\'f0", "\\'f1", "\\'f2", "\\'f3", "\\'f4", "\\'f5", "\\'f6", "\\'f7",
    /* F8 */ "\\'f8", "\\'f9", "\\'fa", "\\'fb", "\\'fc", "\\'fd", "\\'fe", "\\'ff",
};

// The body for `input`: every byte's fragment, but nothing for an LF right
// after a CR.
inline std::string ReferenceBody(const std::string& input) {
  std::string body;
  for (size_t i = 0; i < input.size(); ++i) {
    if (i > 0 && input[i] == '\n' && input[i - 1] == '\r') continue;
    body += ExpectedFragments[static_cast<unsigned char>(input[i])];
  }
  return body;
}

#endif  // SCRIVEL_TESTS_EXPECTED_FRAGMENTS_H_
