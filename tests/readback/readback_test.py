#!/usr/bin/env python3
"""Has a word processor no one here wrote read every document back.

    readback_test.py --program PATH [--prefix CMD] [--soffice soffice]

Converts a set of inputs with the built program, lets LibreOffice (headless,
with a fresh profile) turn every document into UTF-8 text in one call, and
compares each text with the input read as Windows-1251. CR LF, CR and LF are
line ends. Vertical tab and form feed are written as a line break and a page
break; LibreOffice's text export shows either as a new line, except a page
break at the start of a line, which only moves that line to a new page and
shows as nothing. The document's final paragraph mark ends the last line.

Byte 0x98 has no character in Windows-1251, so it has no expected text and
is left out of the byte cases.
"""
import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLES = os.path.join(HERE, "..", "..", "samples")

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


def inputs():
    made = {}
    for byte in range(0x80, 0x100):
        if byte != 0x98:
            # Between two Cyrillic letters, so a font that leaks shows on the second.
            made["byte-%02x.txt" % byte] = b"\xe1" + bytes([byte]) + b"\xe2\xe3"
    made["ascii-specials.txt"] = b"tab\there, C:\\dir\\file, {braces} and \\{escaped\\}\r\n"
    made["prose.txt"] = PROSE.encode("cp1251")
    for name in sorted(os.listdir(SAMPLES)):
        with open(os.path.join(SAMPLES, name), "rb") as f:
            made["sample-" + name] = f.read()
    return made


def expected_text(data):
    text = re.sub("\r\n|\r", "\n", data.decode("cp1251")).replace("\n\x0c", "\n")
    return re.sub("[\x0b\x0c]", "\n", text) + "\n"


def describe(name, data):
    match = re.match(r"byte-([0-9a-f]{2})\.txt", name)
    return "byte 0x%s" % match.group(1).upper() if match else name


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--prefix", default="")
    parser.add_argument("--soffice", default="soffice")
    args = parser.parse_args()
    if shutil.which(args.soffice) is None:
        sys.exit("LibreOffice (%s) is not installed: scripts/setup test installs it" % args.soffice)

    work = tempfile.mkdtemp(prefix="scrivel-readback-")
    try:
        documents = os.path.join(work, "documents")
        texts = os.path.join(work, "texts")
        os.mkdir(documents)
        files = inputs()
        for name, data in files.items():
            with open(os.path.join(documents, name), "wb") as f:
                f.write(data)
        result = subprocess.run(shlex.split(args.prefix) + [os.path.abspath(args.program), "*.txt"],
                                cwd=documents, capture_output=True, timeout=600)
        if result.returncode != 0 or result.stderr:
            sys.exit("conversion failed with %d: %r" % (result.returncode, result.stderr))
        rtfs = sorted(os.path.join(documents, n) for n in os.listdir(documents) if n.endswith(".rtf"))
        profile = "file://" + os.path.join(work, "profile")
        subprocess.run([args.soffice, "-env:UserInstallation=" + profile, "--headless",
                        "--convert-to", "txt:Text (encoded):UTF8", "--outdir", texts] + rtfs,
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=900, check=True)

        passed = failed = 0
        for name, data in sorted(files.items()):
            expected = expected_text(data)
            try:
                with open(os.path.join(texts, name), "rb") as f:
                    shown = f.read().decode("utf-8-sig")
            except (OSError, UnicodeDecodeError) as error:
                shown = "<no text: %s>" % error
            if shown == expected:
                passed += 1
            else:
                failed += 1
                print("MISMATCH %s: LibreOffice showed %r, expected %r"
                      % (describe(name, data), shown, expected))
        print("%d passed, %d failed" % (passed, failed))
        sys.exit(1 if failed else 0)
    finally:
        shutil.rmtree(work, True)


if __name__ == "__main__":
    main()
