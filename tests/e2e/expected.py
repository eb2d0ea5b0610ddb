"""The document format written out by hand, for the end-to-end suites."""

HEADER = (b"{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fmodern\\fprq1\\fcharset204{\\*\\fname Courier "
          b"New;}Courier New Cyr;}{\\f1\\fmodern\\fprq1\\fcharset0 Courier New;}}\r\n"
          b"\\viewkind4\\uc1\\pard\\lang1033\\f0\\fs20")
# Right after the header, the page: tab stops every 960 twips, left and
# right margins of 1080.
PAGE = b"\\deftab960\\margl1080\\margr1080"
START = HEADER + PAGE  # how every document starts
TRAILER = b"\\par\r\n}\r\n\x00"
PAR = b"\\par\r\n"

# Every byte that is not written as itself (0x20 to 0x7F) or as the plain
# escape \'xx: the format's exceptions, as its table lists them.
EXCEPTIONS = {
    0x09: b"\\tab ", 0x0A: PAR, 0x0B: b"\\line ", 0x0C: b"\\page ", 0x0D: PAR,
    0x5C: b"\\\\", 0x7B: b"\\{", 0x7D: b"\\}",
    0x82: b"{\\f1\\'82}", 0x83: b"\\f0\\'83", 0x84: b"{\\f1\\'84}", 0x8A: b"\\f0\\'8a",
    0x8B: b"{\\f1\\'8b}", 0x8C: b"\\f0\\'8c", 0x91: b"{\\f1\\lquote }", 0x92: b"\\rquote ",
    0x93: b"\\ldblquote ", 0x94: b"\\rdblquote ", 0x95: b"\\bullet ", 0x96: b"\\endash ",
    0x97: b"\\emdash ", 0x98: b"\\u152?", 0x9A: b"\\f0\\'9a", 0x9B: b"{\\f1\\'9b}",
    0x9C: b"\\f0\\'9c", 0xA0: b"{\\f1\\~}", 0xA1: b"\\f0\\'a1", 0xA4: b"{\\f1\\'a4}",
    0xA5: b"\\f0\\'a5", 0xA6: b"{\\f1\\'a6}", 0xA8: b"\\f0\\'a8", 0xA9: b"{\\f1\\'a9}",
    0xAA: b"\\f0\\'aa", 0xAB: b"{\\f1\\'ab}", 0xAD: b"\\-", 0xAF: b"\\f0\\'af",
    0xB0: b"{\\f1\\'b0}", 0xB2: b"\\f0\\'b2", 0xB5: b"{\\f1\\'b5}", 0xB8: b"\\f0\\'b8",
    0xB9: b"{\\f1\\u8470?}", 0xBA: b"\\f0\\'ba", 0xBB: b"{\\f1\\'bb}", 0xBC: b"\\f0\\'bc",
}


def fragment(byte):
    if byte in EXCEPTIONS:
        return EXCEPTIONS[byte]
    return bytes([byte]) if 0x20 <= byte <= 0x7F else b"\\'%02x" % byte


def document_of(data):
    """The whole document for an input: empty for an empty one; a blank ends
    the page's \\margr1080 before a text that starts with a digit or a
    blank; an LF right after a CR writes nothing."""
    if not data:
        return b""
    body = b"".join(b"" if byte == 0x0A and i > 0 and data[i - 1] == 0x0D else fragment(byte)
                    for i, byte in enumerate(data))
    blank = b" " if data[:1] in b"0123456789 " and data[:1] else b""
    return START + blank + body + TRAILER


# The notices a run gives, after converting them all the same, for texts
# that are plainly not Windows-1251.
NOTICES = {
    "utf-8": b"UTF-8 text, not Windows-1251; converted as Windows-1251 all the same",
    "utf-16": b"UTF-16 text, not Windows-1251; converted as Windows-1251 all the same",
    "866": b"DOS text in code page 866, it seems, not Windows-1251; converted as Windows-1251 all the same",
    "koi8-r": b"KOI8-R text, it seems, not Windows-1251; converted as Windows-1251 all the same",
    "binary": b"not text (a zero byte among its first 8000); converted all the same",
}


def only_notices(stderr):
    """Whether standard error holds nothing but notices, each on a line."""
    lines = stderr.replace(b"\r\n", b"\n").split(b"\n")
    return lines.pop() == b"" and all(line.startswith(b"scrivel: ") and
                                      any(line.endswith(b": " + n) for n in NOTICES.values())
                                      for line in lines)
