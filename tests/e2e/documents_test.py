#!/usr/bin/env python3
"""End-to-end cases of the documents: their bytes, the files already at
their names that a run replaces or leaves alone, and the notices of texts
that are plainly not Windows-1251.

    documents_test.py --program PATH [--prefix 'wine'] [--windows] [unittest args]

(scrivel_e2e.py tells the options.)
"""
import codecs
import glob
import os
import shutil
import subprocess
import tempfile
import unittest

from expected import HEADER, NOTICES, PAR, START, TRAILER, document_of
from scrivel_e2e import PROGRAM, Case, console, document, main, not_on_windows


class Documents(Case):
    CASES = {
        "crlf.txt": (b"x\r\ny", b"x" + PAR + b"y"),
        "lf.txt": (b"a\nb", b"a" + PAR + b"b"),
        "pairs.txt": (b"\r\n\r\n", PAR * 2),
        "lfcr.txt": (b"\n\r", PAR * 2),
        "crcrlf.txt": (b"\r\r\n", PAR * 2),
        "lf-first.txt": (b"\nz", PAR + b"z"),
        "zero.txt": (b"a\x00b\x00", b"a\\'00b\\'00"),
        "escapes.txt": (b"\\{}\x7f", b"\\\\\\{\\}\x7f"),
        "tab.txt": (b"\tA\x0b\x0c", b"\\tab A\\line \\page "),
        "specials.txt": (b"\x88\x98\xff\xc0", b"\\'88\\u152?\\'ff\\'c0"),
        "quotes.txt": (b"\xab\xcf\xf0\xe8\xe2\xe5\xf2\xbb \xec\xe8\xf0",
                       b"{\\f1\\'ab}\\'cf\\'f0\\'e8\\'e2\\'e5\\'f2{\\f1\\'bb} \\'ec\\'e8\\'f0"),
        "dashes.txt": (b"\x93\x94\x91\x92\x96\x97\x95\xb9\xa0\xad",
                       b"\\ldblquote \\rdblquote {\\f1\\lquote }\\rquote \\endash \\emdash "
                       b"\\bullet {\\f1\\u8470?}{\\f1\\~}\\-"),
    }

    def test_each_document_is_the_header_the_fragments_and_the_trailer(self):
        for name, (data, _) in self.CASES.items():
            self.write(name, data)
        before = self.snapshot()
        code, out, err = self.run_program("*.txt")
        self.assertEqual((code, out), (0, b""))
        self.assert_lines(err, [(b"zero.txt", NOTICES["binary"])])  # converted all the same
        self.assert_only_added(before, {
            name[:-4] + ".rtf": document(body) for name, (_, body) in self.CASES.items()})

    def test_a_blank_ends_the_header_before_a_text_starting_with_a_digit_or_a_blank(self):
        cases = {"digit-%d.txt" % d: (b"%d apples" % d, b" %d apples" % d) for d in range(10)}
        cases.update({
            "blank.txt": (b" x", b"  x"),
            "blanks.txt": (b"   x", b"    x"),
            "tab.txt": (b"\tx", b"\\tab x"),
            "minus.txt": (b"-1", b"-1"),
            "letter.txt": (b"x1", b"x1"),
            "crlf.txt": (b"\r\n1", PAR + b"1"),
            "cyrillic.txt": (b"\xdf", b"\\'df"),
        })
        for name, (data, _) in cases.items():
            self.write(name, data)
        self.assertEqual(self.run_program("*.txt"), (0, b"", b""))
        for name, (_, body) in cases.items():
            self.assertEqual(self.read(name[:-4] + ".rtf"), document(body), name)

    def test_a_document_longer_than_any_buffer_is_whole(self):
        data = bytes(range(256)) * 4096 + b"\r"  # 1 MiB and a byte
        self.write("all.txt", data)
        self.assertEqual(self.run_program("all.txt"),
                         (0, b"", console(b"scrivel: all.txt: " + NOTICES["binary"] + b"\n")))
        produced = self.read("all.rtf")
        self.assertTrue(produced.startswith(START))
        self.assertTrue(produced.endswith(PAR + TRAILER))
        self.assertEqual(produced.count(b"\\'e0"), 4096)
        self.assertEqual(produced.count(PAR), 4096 * 2 + 1 + 1)


class ExistingDocuments(Case):
    def test_only_empty_files_and_documents_of_ours_are_replaced(self):
        rows = [
            ("empty", b"", True),
            ("cut short", HEADER[:60], True),
            ("header only", HEADER, True),
            ("an earlier run's", document(b"an older and longer text" * 100), True),
            ("one made before the page was set", HEADER + b"older" * 100 + TRAILER, True),
            ("a word processor's", b"{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}hello}", False),
            ("ours with a byte changed", HEADER[:-1] + b"1" + b"x" + TRAILER, False),
            ("a text", b"just text", False),
        ]
        for what, existing, replaced in rows:
            with self.subTest(what=what):
                self.dir = tempfile.mkdtemp(prefix="scrivel-e2e-", dir=self.dir)
                self.write("x.txt", b"new")
                self.write("x.rtf", existing)
                code, out, err = self.run_program("x.txt")
                if replaced:
                    self.assertEqual((code, out, err), (0, b"", b""))
                    self.assertEqual(self.read("x.rtf"), document(b"new"))
                else:
                    self.assertEqual((code, out), (1, b""))
                    self.assert_lines(err, [(b"x.rtf", b"not replaced: not a document made by "
                                                       b"scrivel, so x.txt is not converted")])
                    self.assertEqual(self.read("x.rtf"), existing)

    def test_inputs_that_share_a_document_convert_once_in_a_run(self):
        for names in (["x.txt", "x.md"], ["x", "x.txt"], ["x.txt", "x.md", "x.csv"]):
            with self.subTest(names=names):
                self.dir = tempfile.mkdtemp(prefix="scrivel-e2e-", dir=self.dir)
                for name in names:
                    self.write(name, name.encode())
                code, out, err = self.run_program("x*")
                self.assertEqual((code, out), (1, b""))
                # The search's order decides which input comes first.
                lines = err.split(console(b"\n"))[:-1]
                losers = {line.split(b": ")[1] for line in lines}
                winner = set(n.encode() for n in names) - losers
                self.assertEqual(len(winner), 1, err)
                winner = winner.pop()
                self.assert_lines(err, [(loser, b"not converted: its document x.rtf was written for "
                                                + winner + b" in this run") for loser in losers])
                self.assertEqual(self.read("x.rtf"), document(winner))

    @not_on_windows("no POSIX links")
    def test_another_name_of_the_input_is_not_its_document(self):
        self.write("h.txt", b"hard")
        os.link(self.path("h.txt"), self.path("h.rtf"))
        self.write("s.txt", b"soft")
        os.symlink("s.txt", self.path("s.rtf"))
        self.check_failure("*.txt", [
            (b"h.txt", b"not converted: its document h.rtf is this same file"),
            (b"s.txt", b"not converted: its document s.rtf is this same file")], {})


def catalogues(language, most):
    """Up to `most` of the system's message catalogues in `language`, as the
    translators wrote them (UTF-8 .po text, through gettext's msgunfmt)."""
    texts = {}
    if not shutil.which("msgunfmt"):
        return texts
    for path in sorted(glob.glob("/usr/share/locale/%s/LC_MESSAGES/*.mo" % language)):
        po = subprocess.run(["msgunfmt", path], capture_output=True).stdout.decode("utf-8", "replace")
        if po.strip():
            texts[os.path.basename(path)[:-3]] = po
        if len(texts) == most:
            break
    return texts


def tutor(suffix):
    found = sorted(glob.glob("/usr/share/vim/vim*/tutor/tutor.ru" + suffix))
    if not found:
        raise unittest.SkipTest("vim's Russian tutor is not installed (scripts/setup test does it)")
    with open(found[-1], "rb") as f:
        return f.read()


class Notices(Case):
    """Texts that are plainly not Windows-1251 are converted all the same,
    with one line that says so; real Windows-1251 texts, which no one here
    wrote, get none."""

    def corpus(self):
        """Each text's name, bytes and notice (None: none)."""
        texts = {}
        russian = tutor(".utf-8").decode("utf-8")
        texts["tutor-1251.txt"] = (tutor(".cp1251"), None)
        texts["tutor-1251-capitals.txt"] = (russian.upper().encode("cp1251", "replace"), None)
        texts["tutor-utf8.txt"] = (russian.encode("utf-8"), "utf-8")
        texts["tutor-866.txt"] = (russian.encode("cp866", "replace"), "866")
        texts["tutor-koi8r.txt"] = (tutor(""), "koi8-r")  # vim's own, in KOI8-R
        texts["tutor-koi8r-capitals.txt"] = (russian.upper().encode("koi8_r", "replace"), "koi8-r")
        # The tutor in UTF-8 but for one byte: not UTF-8 as a whole.
        texts["tutor-utf8-broken.txt"] = (russian.encode("utf-8") + b"\xff", None)
        for language in ("ru", "uk", "be", "bg", "sr", "mk"):
            for name, po in catalogues(language, 6 if language == "ru" else 2).items():
                base = "po-%s-%s" % (language, name)
                texts[base + "-1251.txt"] = (po.encode("cp1251", "replace"), None)
                texts[base + "-1251-capitals.txt"] = (po.upper().encode("cp1251", "replace"), None)
                if language == "ru":
                    texts[base + "-utf8.txt"] = (po.encode("utf-8"), "utf-8")
                    texts[base + "-866.txt"] = (po.encode("cp866", "replace"), "866")
                    texts[base + "-koi8r.txt"] = (po.encode("koi8_r", "replace"), "koi8-r")
        self.assertGreaterEqual(len(texts), 20, "the system's Russian catalogues (dpkg has some)")
        prose = "«Ёлка», — сказал он, — «№ 5». „Вечерний город“ — писали: ‘снег…’\r\n"
        english = "Plain English, nothing else.\r\n" * 30
        texts.update({
            "quotes-1251.txt": ((prose * 50).encode("cp1251"), None),
            "dashes-first-1251.txt": (("—" * 79 + "\r\n" + "«»" * 30 + "\r\n" + prose).encode("cp1251"), None),
            "short-1251.txt": ("Ёлка".encode("cp1251"), None),
            # Ё and а-п, « and Ё, a letter and … are letters of both 1251
            # and 866: lines of them alone are no DOS text.
            "yo-lines-1251.txt": (("Ёлка стоит в углу\r\n" * 40).encode("cp1251"), None),
            "yo-quoted-lines-1251.txt": (("«Ёлка» стоит в углу.\r\n" * 40).encode("cp1251"), None),
            "ellipses-1251.txt": (("и снова… и снова ветер… и где-то там… за рекой…\r\n" * 20).encode("cp1251"), None),
            # Too few letters to tell KOI8-R plainly.
            "short-koi8r.txt": ("Привет!".encode("koi8_r"), None),
            "english.txt": (b"Plain English, nothing else.\r\n" * 3000, None),
            "utf8-late.txt": (b"x" * 100000 + "ё".encode("utf-8"), "utf-8"),
            "866-late.txt": (b"x" * 100000 + russian[:2000].encode("cp866", "replace"), "866"),
            "koi8r-late.txt": (b"x" * 100000 + russian[:2000].encode("koi8_r", "replace"), "koi8-r"),
            "zero.txt": (b"text\x00more text", "binary"),
            "zero-late.txt": (b"t" * 8000 + b"\x00", None),
            # A byte-order mark in either order makes UTF-16 of the zero
            # bytes that follow; without one they are no text.
            "utf16-le.txt": (codecs.BOM_UTF16_LE + russian[:1000].encode("utf-16-le"), "utf-16"),
            "utf16-be.txt": (codecs.BOM_UTF16_BE + russian[:1000].encode("utf-16-be"), "utf-16"),
            "utf16-le-english.txt": (codecs.BOM_UTF16_LE + english.encode("utf-16-le"), "utf-16"),
            "utf16-be-english.txt": (codecs.BOM_UTF16_BE + english.encode("utf-16-be"), "utf-16"),
            "utf16-unmarked.txt": (english.encode("utf-16-le"), "binary"),
            # A piece cut from a longer 1251 text after "меня": яю, which
            # is FF FE, but no zero byte.
            "cut-1251.txt": ("яю всё, что вижу вокруг.\r\n".encode("cp1251"), None),
        })
        with open(PROGRAM, "rb") as f:
            texts["program.bin"] = (f.read(100000), "binary")
        return texts

    def test_a_notice_for_each_text_plainly_not_windows_1251_and_none_for_real_ones(self):
        texts = self.corpus()
        for name, (data, _) in texts.items():
            self.write(name, data)
        code, out, err = self.run_program("*")
        self.assertEqual((code, out), (0, b""), err)
        self.assert_lines(err, [(name.encode(), NOTICES[kind]) for name, (_, kind) in texts.items() if kind])
        for name, (data, _) in texts.items():  # each converted as is
            self.assertEqual(self.read(name.rsplit(".", 1)[0] + ".rtf"), document_of(data), name)


if __name__ == "__main__":
    main()
