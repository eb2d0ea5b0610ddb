#!/usr/bin/env python3
"""The packages as users get them: unpacked, never installed, and tried.

    package_test.py --deb scrivel_1.0_ARCH.deb [--zip scrivel-1.0-win32.zip] [--wine wine]

The Debian package: its control fields, lintian's verdict (no errors), its
manual page read with man -l, and its program converting copies of the
samples into the documents the format gives. The zip: what it holds, its
texts in CR LF line ends, and its scrivel.exe converting the samples under
wine the same way.
"""
import argparse
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLES = os.path.join(HERE, "..", "..", "samples")
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from expected import document_of  # noqa: E402

ARGS = None


class Package(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="scrivel-package-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def assert_converts_the_samples(self, command):
        samples = os.path.join(self.dir, "samples")
        shutil.copytree(SAMPLES, samples)
        result = subprocess.run(command + ["*.txt"], cwd=samples, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=120)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""))
        names = sorted(n for n in os.listdir(SAMPLES) if n.endswith(".txt"))
        self.assertTrue(names)
        for name in names:
            with open(os.path.join(SAMPLES, name), "rb") as f:
                text = f.read()
            with open(os.path.join(samples, name[:-4] + ".rtf"), "rb") as f:
                self.assertEqual(f.read(), document_of(text), name)


class Debian(Package):
    def field(self, name):
        return subprocess.run(["dpkg-deb", "-f", ARGS.deb, name], capture_output=True, text=True,
                              check=True).stdout.strip()

    def test_control_fields(self):
        architecture = subprocess.run(["dpkg", "--print-architecture"], capture_output=True,
                                      text=True, check=True).stdout.strip()
        self.assertEqual(os.path.basename(ARGS.deb), "scrivel_1.0_%s.deb" % architecture)
        expected = {"Package": "scrivel", "Version": "1.0", "Architecture": architecture,
                    "Section": "text", "Priority": "optional",
                    "Maintainer": "scrivel maintainers "
                                  "<maintainers@users.noreply.c-seed-49d5bab5.example>"}
        for name, value in expected.items():
            self.assertEqual(self.field(name), value, name)
        summary, *long = self.field("Description").split("\n")
        self.assertIn("Windows-1251", summary)
        self.assertTrue(long, "no long description")
        self.assertIn("libc6", self.field("Depends"))  # found by dpkg-shlibdeps

    def test_lintian_finds_no_errors(self):
        result = subprocess.run(["lintian", "--fail-on", "error", ARGS.deb], capture_output=True,
                                text=True, timeout=600)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertNotIn("E: ", result.stdout)

    def test_unpacked_program_manual_and_documents(self):
        root = os.path.join(self.dir, "root")
        subprocess.run(["dpkg-deb", "-x", ARGS.deb, root], check=True)
        for path in ("usr/bin/scrivel", "usr/share/man/man1/scrivel.1.gz", "usr/share/man/ru/man1/scrivel.1.gz",
                     "usr/share/doc/scrivel/copyright", "usr/share/doc/scrivel/README.md",
                     "usr/share/doc/scrivel/changelog.gz"):
            self.assertTrue(os.path.isfile(os.path.join(root, path)), path)
        with open(os.path.join(root, "usr/share/doc/scrivel/copyright")) as f:
            self.assertIn("Copyright: 2026 the scrivel authors", f.read())
        for page, heading in (("man1", "convert Windows-1251 plain text files to RTF documents"),
                              ("ru/man1", "преобразует простые тексты в Windows-1251 в документы RTF")):
            shown = subprocess.run(["man", "-l", os.path.join(root, "usr/share/man", page, "scrivel.1.gz")],
                                   capture_output=True, text=True,
                                   env=dict(os.environ, MANPAGER="cat", PAGER="cat", MANWIDTH="80",
                                            LC_ALL="C.UTF-8"),
                                   check=True)
            self.assertIn(heading, shown.stdout, page)
            self.assertIn("scrivel 1.0", shown.stdout, page)
            self.assertEqual(shown.stderr, "", page)
        self.assert_converts_the_samples([os.path.join(root, "usr/bin/scrivel")])


class WindowsZip(Package):
    def setUp(self):
        super().setUp()
        if not ARGS.zip:
            self.skipTest("no zip given")

    def test_holds_the_program_and_its_texts_in_windows_line_ends(self):
        with zipfile.ZipFile(ARGS.zip) as archive:
            self.assertEqual(sorted(archive.namelist()), ["LICENSE.txt", "README.txt", "scrivel.exe"])
            for name in ("LICENSE.txt", "README.txt"):
                text = archive.read(name)
                self.assertEqual(text.count(b"\n"), text.count(b"\r\n"), name)
                self.assertTrue(text.endswith(b"\r\n"), name)
            self.assertIn(b"MIT License", archive.read("LICENSE.txt"))
            self.assertIn(b"scrivel 1.0", archive.read("README.txt"))

    def test_unpacked_program_converts_the_samples(self):
        with zipfile.ZipFile(ARGS.zip) as archive:
            archive.extractall(os.path.join(self.dir, "unpacked"))
        self.assert_converts_the_samples(shlex.split(ARGS.wine)
                                         + [os.path.join(self.dir, "unpacked", "scrivel.exe")])


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--deb", required=True)
    parser.add_argument("--zip")
    parser.add_argument("--wine", default="wine")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
