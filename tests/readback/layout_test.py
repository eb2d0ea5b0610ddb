#!/usr/bin/env python3
"""The page as LibreOffice lays it out: lines as typed, tab stops every 8.

    layout_test.py --program PATH [--soffice soffice] [--tutor PATH]

Converts texts with the built program, has LibreOffice render each document
to PDF on Letter paper (what a document that names no paper gets) and on
A4 (the same document with A4's size put in after its header, as a reader
set to A4 lays it out), and reads where every word landed (pdftotext
-bbox). Then:

- every line of text, of up to 80 columns, is one line on the page: the
  words of each line of the input are the words of one line of the page,
  in order, line after line;
- in the tabbed texts, each column starts at a multiple of 8 characters
  from the left margin.

The texts: vim's Russian tutor in Windows-1251 (vim's runtime files; no one
here wrote it), lines of exactly 80 columns in ASCII, in Cyrillic and made
up to 80 columns with tabs, and a tabbed table.
"""
import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

PROGRAM = None
SOFFICE = "soffice"
TUTOR = (sorted(glob.glob("/usr/share/vim/vim*/tutor/tutor.ru.cp1251")) or ["(vim-runtime's tutor.ru.cp1251)"])[-1]

# The sizes of a page, in twips, for the A4 rendering.
A4 = b"\\paperw11906\\paperh16838"
HEADER_LENGTH = 177


def columns(line):
    """How many columns a line takes, tabs going to the next multiple of 8."""
    width = 0
    for character in line:
        width = (width // 8 + 1) * 8 if character == "\t" else width + 1
    return width


def own_texts():
    ascii_line = "".join(chr(0x21 + (i * 7) % 90) for i in range(80)).replace("\\", "/")
    ascii_line = ascii_line.replace("{", "(").replace("}", ")")
    cyrillic = "".join("абвгдеёжзийклмнопрстуфхцчшщъыьэюяАБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ"[i % 66]
                       for i in range(80))
    words = "Съешь же ещё этих мягких французских булок, да выпей чаю. " * 2
    tabbed = "Итого:\tрубли\tкопейки\t№\t«счёт»\t—\t" + "=" * 32  # to column 80
    assert columns(tabbed) == 80, columns(tabbed)
    rule = "=" * 79
    lines = [ascii_line, cyrillic, words[:80], tabbed, rule, "-" * 80, "x" + "\t" * 9 + "y" * 7]
    assert all(columns(line) <= 80 for line in lines)
    table = ["Фамилия\t100", "Ли\t300", "Иванов-Петров\t5\tрублей", "\tсдвиг\tна 8", "a\tb\tc\td"]
    return {
        "lines.txt": "\r\n".join(lines).encode("cp1251"),
        "table.txt": "\r\n".join(table).encode("cp1251"),
    }


def render(document, directory, name):
    """The words of the PDF LibreOffice makes of the document: (page, top,
    left, right, text) each."""
    path = os.path.join(directory, name + ".rtf")
    with open(path, "wb") as f:
        f.write(document)
    profile = tempfile.mkdtemp(prefix="scrivel-layout-profile-")
    try:
        subprocess.run([SOFFICE, "--headless", "--norestore", "-env:UserInstallation=file://" + profile,
                        "--convert-to", "pdf", "--outdir", directory, path],
                       check=True, capture_output=True, timeout=300)
    finally:
        shutil.rmtree(profile, True)
    pdf = os.path.join(directory, name + ".pdf")
    boxes = subprocess.run(["pdftotext", "-bbox", pdf, "-"], check=True, capture_output=True).stdout
    boxes = re.sub(rb"<!DOCTYPE[^>]*>", b"", boxes)
    root = ElementTree.fromstring(boxes)
    words = []
    for number, page in enumerate(root.iter("{http://www.w3.org/1999/xhtml}page")):
        for word in page.iter("{http://www.w3.org/1999/xhtml}word"):
            words.append((number, float(word.get("yMin")), float(word.get("xMin")),
                          float(word.get("xMax")), word.text))
    return words


def page_lines(words):
    """The page's lines, top to bottom: the words at one height of one page,
    left to right (pdftotext's own order may take tabbed columns one after
    another)."""
    lines = {}
    for page, top, left, right, text in words:
        lines.setdefault((page, round(top * 2)), []).append((left, right, text))
    return [sorted(lines[key]) for key in sorted(lines)]


def text_lines(data):
    """The input's lines that show any word, each as its words."""
    text = data.decode("cp1251", errors="replace").replace("\u00ad", "").replace("\u00a0", " ")
    lines = re.split("\r\n|\r|\n", text)
    return [line.split() for line in lines if line.split()]


class Layout(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="scrivel-layout-")
        texts = own_texts()
        with open(TUTOR, "rb") as f:
            texts["tutor.ru.txt"] = f.read()
        for name, data in texts.items():
            with open(os.path.join(cls.work, name), "wb") as f:
                f.write(data)
        result = subprocess.run([PROGRAM, "*.txt"], cwd=cls.work, capture_output=True, timeout=120)
        assert result.returncode == 0 and not result.stderr, result
        cls.texts = texts
        cls.pages = {}
        for name in texts:
            base = name[:-4]
            with open(os.path.join(cls.work, base + ".rtf"), "rb") as f:
                document = f.read()
            a4 = document[:HEADER_LENGTH] + A4 + document[HEADER_LENGTH:]
            cls.pages[name] = {"Letter": render(document, cls.work, base + "-letter"),
                               "A4": render(a4, cls.work, base + "-a4")}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, True)

    def test_every_line_of_up_to_80_columns_is_one_line_on_the_page(self):
        for name, data in self.texts.items():
            expected = text_lines(data)
            self.assertTrue(all(columns(line) <= 80 for line in data.decode("cp1251", "replace").splitlines()))
            for paper, words in self.pages[name].items():
                with self.subTest(text=name, paper=paper):
                    got = [[text for _, _, text in line] for line in page_lines(words)]
                    joined = [" ".join(line) for line in got]
                    wanted = [" ".join(line) for line in expected]
                    for number, (line, want) in enumerate(zip(joined, wanted)):
                        self.assertEqual(line, want, "line %d on %s" % (number + 1, paper))
                    self.assertEqual(len(joined), len(wanted), "lines on the page, on " + paper)
                    print("  %s on %s: %d lines, each one line on the page" % (name, paper, len(got)),
                          file=sys.stderr)

    def test_tab_stops_fall_every_8_columns(self):
        for paper, words in self.pages["table.txt"].items():
            with self.subTest(paper=paper):
                lines = page_lines(words)
                # The character's width and the margin, from the first
                # word of the first line ("Фамилия", 7 characters).
                left, right, text = lines[0][0]
                width = (right - left) / len(text)
                margin = left
                expected = [
                    [("Фамилия", 0), ("100", 8)],
                    [("Ли", 0), ("300", 8)],
                    [("Иванов-Петров", 0), ("5", 16), ("рублей", 24)],
                    [("сдвиг", 8), ("на", 16), ("8", 19)],
                    [("a", 0), ("b", 8), ("c", 16), ("d", 24)],
                ]
                self.assertEqual(len(lines), len(expected))
                for line, want in zip(lines, expected):
                    got = [(text, round((left - margin) / width, 1)) for left, _, text in line]
                    self.assertEqual(got, [(text, float(column)) for text, column in want])
                print("  table on %s: columns at %s" % (paper, [[c for _, c in w] for w in expected]),
                      file=sys.stderr)


def main():
    global PROGRAM, SOFFICE, TUTOR
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--soffice", default=SOFFICE)
    parser.add_argument("--tutor", default=TUTOR)
    args, rest = parser.parse_known_args()
    PROGRAM = os.path.abspath(args.program)
    SOFFICE = args.soffice
    TUTOR = args.tutor
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
