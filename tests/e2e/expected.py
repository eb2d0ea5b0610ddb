"""The document format written out by hand, for the end-to-end suites."""

HEADER = (b"{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fmodern\\fprq1\\fcharset204{\\*\\fname Courier "
          b"New;}Courier New Cyr;}{\\f1\\fmodern\\fprq1\\fcharset0 Courier New;}}\r\n"
          b"\\viewkind4\\uc1\\pard\\lang1033\\f0\\fs20")
TRAILER = b"\\par\r\n}\r\n\x00"
PAR = b"\\par\r\n"
