#!/usr/bin/env python3
"""Has word processors no one here wrote read every document back.

    readback_test.py --program PATH --reader libreoffice [--soffice soffice]
    readback_test.py --program PATH --reader richedit --richedit READER.exe [--wine wine]
                     [--seed N] [--random N]

Converts a set of inputs with the built program, lets a reader turn every
document into UTF-8 text, and compares each text with the input read as
Windows-1251. The readers:

- libreoffice: LibreOffice, headless, with a fresh profile.
- richedit: a RichEdit control (riched20.dll, the control WordPad is built
  on), run under wine by our own small program (richedit_reader.cc).

The inputs: every byte 0x80 to 0xFF between Cyrillic letters, texts that
begin with each digit, blanks, a tab or a minus (the bytes that meet the
last control word before the text), Russian prose, the samples, and random texts
drawn from every class of byte (printable ASCII, Cyrillic, the specially
written bytes, the other control and high bytes, CR, LF and CR LF) from a
seed that every mismatch names, so that it can be replayed with --seed.

Byte 0x98 has no character in Windows-1251, so it has no expected text and
is left out.

CR LF, CR and LF are line ends. What each reader's text export makes of the
rest of the format, and so what the expected text allows for, is said at
each reader below; nothing else is loosened.
"""
import argparse
import os
import random
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLES = os.path.join(HERE, "..", "..", "samples")
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from expected import EXCEPTIONS, only_notices  # noqa: E402

# Russian prose of our own, with the characters that need the Western font
# („ “ ‘ « » №), the dashes, ё and Ё, tabs, and all three kinds of line end.
PROSE = (
    "«Ёлка», — сказал он, — «это не просто дерево».\r\n"
    "В газете „Вечерний город“ писали: ‘снег выпадет к утру’.\n"
    "Номер дома — №17; квартира\t№\t3, подъезд – второй.\r"
    "Ещё раз: ёж, Ёж, ЁЖ… и «кавычки „внутри“ кавычек».\r\n"
    "\tАбзац с табуляцией и неразрывным\u00a0пробелом.\r\n"
    "Конец текста"
)

# The classes random texts are drawn from.
PRINTABLE = bytes(range(0x20, 0x7F))
CYRILLIC = bytes(range(0xC0, 0x100)) + b"\xa8\xb8"
# The specially written bytes, but the line ends, 0x98 (no character) and
# the Cyrillic ones.
SPECIAL = bytes(b for b in sorted(EXCEPTIONS) if b not in b"\n\r\x98" and b not in CYRILLIC)
OTHER = bytes(b for b in list(range(0x01, 0x20)) + list(range(0x7F, 0xC0))
              if b not in b"\t\n\r\x0b\x0c\x98" and b not in SPECIAL and b not in CYRILLIC)
LINE_ENDS = [b"\r", b"\n", b"\r\n"]


def random_text(rng):
    length = rng.randint(1, 300)
    out = bytearray()
    while len(out) < length:
        kind = rng.randrange(10)
        if kind < 3:
            out += bytes([rng.choice(PRINTABLE)])
        elif kind < 6:
            out += bytes([rng.choice(CYRILLIC)])
        elif kind < 8:
            out += bytes([rng.choice(SPECIAL)])
        elif kind < 9:
            out += bytes([rng.choice(OTHER)])
        else:
            out += rng.choice(LINE_ENDS)
    return bytes(out)


def inputs(seed, count):
    made = {}
    for byte in range(0x80, 0x100):
        if byte != 0x98:
            # Between two Cyrillic letters, so a font that leaks shows on the second.
            made["byte-%02x.txt" % byte] = b"\xe1" + bytes([byte]) + b"\xe2\xe3"
    for digit in range(10):
        made["start-digit-%d.txt" % digit] = b"%d apples\r\n%d" % (digit, digit)
    made["start-blank.txt"] = b" one blank"
    made["start-blanks.txt"] = b"   three blanks\r\n  two"
    made["start-tab.txt"] = b"\tafter a tab"
    made["start-minus.txt"] = b"-5 degrees"
    made["only-digits.txt"] = b"12345"
    made["ascii-specials.txt"] = b"tab\there, C:\\dir\\file, {braces} and \\{escaped\\}\r\n"
    made["prose.txt"] = PROSE.encode("cp1251")
    for name in sorted(os.listdir(SAMPLES)):
        with open(os.path.join(SAMPLES, name), "rb") as f:
            made["sample-" + name] = f.read()
    rng = random.Random(seed)
    for n in range(count):
        made["random-%03d.txt" % n] = random_text(rng)
    return made


def lines(data):
    """The input as Windows-1251 text with LF for each of its line ends."""
    return re.sub("\r\n|\r", "\n", data.decode("cp1251"))


class LibreOffice:
    name = "LibreOffice"

    def __init__(self, args):
        self.soffice = args.soffice
        if shutil.which(self.soffice) is None:
            sys.exit("LibreOffice (%s) is not installed: scripts/setup test installs it" % self.soffice)

    def read(self, documents, texts, work):
        rtfs = sorted(os.path.join(documents, n) for n in os.listdir(documents) if n.endswith(".rtf"))
        profile = "file://" + os.path.join(work, "profile")
        # A hundred documents a call: given a few hundred, soffice stops
        # after about 250 of them, silently and with status 0.
        for first in range(0, len(rtfs), 100):
            subprocess.run([self.soffice, "-env:UserInstallation=" + profile, "--headless",
                            "--convert-to", "txt:Text (encoded):UTF8", "--outdir", texts]
                           + rtfs[first:first + 100],
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=900, check=True)

    @staticmethod
    def expected(data):
        text = lines(data)
        # The first page break before any text of a paragraph (but the
        # text's first) only moves the paragraph to a new page and shows as
        # nothing; any other shows as a new line, as a line break always does.
        first, *rest = text.split("\n")
        rest = [re.sub("^[\x0b\x0c]+", lambda m: m.group().replace("\x0c", "", 1), p)
                for p in rest]
        text = "\n".join([first] + rest).replace("\x0b", "\n").replace("\x0c", "\n")
        # The other control characters have no glyph, and LibreOffice leaves
        # them out of the text (after the above: they still take a place on
        # the line).
        text = re.sub("[\x00-\x08\x0e-\x1f]", "", text)
        # The document's final paragraph mark ends the last line.
        return text + "\n"

    @staticmethod
    def shown(raw):
        return raw.decode("utf-8-sig")


class RichEdit:
    name = "RichEdit"

    def __init__(self, args):
        if not args.richedit:
            sys.exit("--richedit is required with --reader richedit")
        self.command = shlex.split(args.wine) + [os.path.abspath(args.richedit)]

    def read(self, documents, texts, work):
        subprocess.run(self.command + [os.path.basename(documents), os.path.basename(texts)],
                       cwd=work, stdin=subprocess.DEVNULL, capture_output=True, timeout=900,
                       check=True)

    @staticmethod
    def expected(data):
        text = lines(data)
        # RichEdit's plain text writes a line break (\line) as a blank and
        # leaves the optional hyphen (\-) out.
        text = text.replace("\x0b", " ").replace("\xad", "")
        # It ends a paragraph with CR LF (made LF in shown below), and the
        # document's final paragraph mark is not written.
        return text.replace("\x0c", "\n")

    @staticmethod
    def shown(raw):
        return raw.decode("utf-8").replace("\r\n", "\n")


READERS = {"libreoffice": LibreOffice, "richedit": RichEdit}


def describe(name):
    match = re.match(r"byte-([0-9a-f]{2})\.txt", name)
    return "byte 0x%s" % match.group(1).upper() if match else name


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--reader", choices=sorted(READERS), required=True)
    parser.add_argument("--soffice", default="soffice")
    parser.add_argument("--richedit")
    parser.add_argument("--wine", default="wine")
    parser.add_argument("--seed", type=int, default=1251)
    parser.add_argument("--random", type=int, default=400, help="how many random texts")
    args = parser.parse_args()
    reader = READERS[args.reader](args)

    work = tempfile.mkdtemp(prefix="scrivel-readback-")
    try:
        documents = os.path.join(work, "documents")
        texts = os.path.join(work, "texts")
        os.mkdir(documents)
        os.mkdir(texts)
        files = inputs(args.seed, args.random)
        for name, data in files.items():
            with open(os.path.join(documents, name), "wb") as f:
                f.write(data)
        result = subprocess.run([os.path.abspath(args.program), "*.txt"],
                                cwd=documents, capture_output=True, timeout=600)
        if result.returncode != 0 or not only_notices(result.stderr):
            sys.exit("conversion failed with %d: %r" % (result.returncode, result.stderr))
        reader.read(documents, texts, work)

        passed = failed = 0
        for name, data in sorted(files.items()):
            expected = reader.expected(data)
            try:
                with open(os.path.join(texts, name), "rb") as f:
                    shown = reader.shown(f.read())
            except (OSError, UnicodeDecodeError) as error:
                shown = "<no text: %s>" % error
            if shown == expected:
                passed += 1
            else:
                failed += 1
                seed = " (random texts from seed %d)" % args.seed if name.startswith("random") else ""
                print("MISMATCH %s%s: %s showed %r, expected %r"
                      % (describe(name), seed, reader.name, shown, expected))
        print("%s: %d passed, %d failed" % (reader.name, passed, failed))
        sys.exit(1 if failed else 0)
    finally:
        shutil.rmtree(work, True)


if __name__ == "__main__":
    main()
