#!/usr/bin/env python3
"""End-to-end tests: runs the built program in fresh temporary directories.

    cli_test.py --program PATH [--prefix 'wine'] [--windows] [unittest args]

--prefix is a command put in front of the program (split like a shell
would); --windows marks a Windows build, for the few cases where Windows
itself behaves otherwise (no names ending in a dot, no case-sensitive names,
CR LF line ends on the console, no POSIX special files).
"""
import argparse
import codecs
import errno
import glob
import os
import random
import re
import resource
import shlex
import shutil
import signal
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from expected import HEADER, NOTICES, PAR, START, TRAILER, document_of

PROGRAM = None
PREFIX = []
WINDOWS = False


# A document of the user's own, which no failed conversion may touch.
MINE = b"{\\rtf1 my own document}"


def document(body):
    return START + body + TRAILER


def console(text):
    """What the program's text streams make of a text with LF line ends."""
    return text.replace(b"\n", b"\r\n") if WINDOWS else text


def usage():
    return console(
    b"\n\n-*-   scrivel 1.0   *   Windows-1251 text to RTF, as is   -*-\n"
    b"\nThe primitive plain text to RTF 'as is' converter\n"
    b"\nUsage: scrivel.com wildcards\n"
    b"\ncomplains_n_suggestions direct to maintainers@users.noreply.c-seed-49d5bab5.example\n\n")



def skipped_where(windows, why):
    """Marks a case that cannot hold on Windows (windows=True) or holds only
    there (windows=False); it is reported as skipped where it cannot hold."""
    def mark(test):
        def run(self, *args):
            if WINDOWS == windows:
                self.skipTest(why)
            return test(self, *args)
        run.__name__ = test.__name__
        run.__doc__ = test.__doc__
        return run
    return mark


def not_on_windows(reason):
    return skipped_where(True, "not on Windows: " + reason)


def windows_only(reason):
    return skipped_where(False, "Windows only: " + reason)


class Case(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="scrivel-e2e-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def run_program(self, *args, cwd=None, as_user=(), env=None, umask=-1):
        program = PROGRAM
        if as_user:
            # The build may sit where the other user cannot reach: run a copy.
            place = tempfile.mkdtemp(prefix="scrivel-program-")
            self.addCleanup(shutil.rmtree, place, True)
            os.chmod(place, 0o755)
            program = shutil.copy(PROGRAM, place)
        result = subprocess.run(list(as_user) + PREFIX + [program] + list(args), cwd=cwd or self.dir,
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=120,
                                env=dict(os.environ, **env) if env else None, umask=umask)
        return result.returncode, result.stdout, result.stderr

    def snapshot(self):
        """Every entry below the directory: files by content, links by target."""
        seen = {}
        for root, dirs, files in os.walk(self.dir):
            for name in dirs + files:
                full = os.path.join(root, name)
                rel = os.path.relpath(full, self.dir)
                if os.path.islink(full):
                    seen[rel] = ("link", os.readlink(full))
                elif os.path.isdir(full):
                    seen[rel] = ("dir",)
                elif stat.S_ISREG(os.lstat(full).st_mode):
                    with open(full, "rb") as f:
                        seen[rel] = ("file", f.read())
                else:
                    seen[rel] = ("special",)
        return seen

    def assert_only_added(self, before, added):
        """The run created exactly `added` (names to contents) and changed nothing else."""
        after = self.snapshot()
        expected = dict(before)
        for name, data in added.items():
            expected[name] = ("file", data)
        self.assertEqual(sorted(after), sorted(expected))
        for name in expected:
            self.assertEqual(after[name], expected[name], name)

    def assert_converted_where_found(self, pattern, cwd=None):
        """A pattern naming docs/ converts docs/a.txt there, and not ./a.txt."""
        os.mkdir(self.path("docs"))
        self.write("docs/a.txt", b"in docs")
        self.write("a.txt", b"beside")
        before = self.snapshot()
        self.assertEqual(self.run_program(pattern, cwd=cwd), (0, b"", b""))
        self.assert_only_added(before, {"docs/a.rtf": document(b"in docs")})

    def assert_lines(self, stderr, lines):
        """Standard error is exactly these lines, in any order: each one
        b'scrivel: NAME: REASON', where a REASON of None stands for the
        system's text (whatever it is under wine), never a BEL or an errno
        tail."""
        got = stderr.split(console(b"\n"))
        self.assertEqual(got.pop(), b"", stderr)
        self.assertEqual(len(got), len(lines), stderr)
        for line, (name, reason) in zip(sorted(got), sorted(lines, key=lambda l: l[0])):
            prefix = b"scrivel: " + name + b": "
            self.assertTrue(line.startswith(prefix), (line, prefix))
            text = line[len(prefix):]
            if reason is None:
                self.assertRegex(text, rb"^\S(.*\S)?$")
            else:
                self.assertEqual(text, reason)
            for wrong in (b"\x07", b"\r", b"\n", b"Success", b"No error"):
                self.assertNotIn(wrong, line)


def reason(code, before=b"", after=b""):
    """A line's reason with the system's text for an errno code: exactly
    that on POSIX, any text under wine (None)."""
    return None if WINDOWS else before + os.strerror(code).encode() + after


# How long a path may be: Windows' own limit, the system's elsewhere.
def longest_path():
    return 259 if WINDOWS else os.pathconf("/", "PC_PATH_MAX") - 1


class Usage(Case):
    def test_usage_screen_for_help_switches_and_wrong_argument_counts(self):
        self.write("a.txt", b"a")
        before = self.snapshot()
        for args in ([], ["a.txt", "b.txt"], ["*", "*", "*"], ["?"], ["/?"], ["-?"], ["/h"],
                     ["/H"], ["-h"], ["-H"]):
            with self.subTest(args=args):
                self.assertEqual(self.run_program(*args), (0, usage(), b""))
        self.assert_only_added(before, {})

    def test_other_arguments_are_patterns(self):
        self.write("a.txt", b"a")
        before = self.snapshot()
        for arg in ["/help", "", "-?x", "??", "/hh", "nothing*"]:
            with self.subTest(arg=arg):
                self.assertEqual(self.run_program(arg), (0, b"", b""))
        self.assert_only_added(before, {})


class Batch(Case):
    def test_star_converts_every_file_and_skips_directories(self):
        self.write("notes.txt", b"x\r\ny")
        self.write("a.b.txt", b"a.b")
        self.write("README", b"read me")
        os.mkdir(self.path("sub"))
        self.write("sub/inside.txt", b"inside")
        os.mkdir(self.path("sub.txt"))
        before = self.snapshot()
        self.assertEqual(self.run_program("*"), (0, b"", b""))
        self.assert_only_added(before, {
            "notes.rtf": document(b"x" + PAR + b"y"),
            "a.b.rtf": document(b"a.b"),
            "README.rtf": document(b"read me"),
        })

    def test_a_second_run_replaces_the_documents_and_leaves_them_as_inputs_alone(self):
        self.write("notes.txt", b"second")
        self.write("notes.rtf", document(b"an older and much longer text" * 100))
        self.assertEqual(self.run_program("*"), (0, b"", b""))
        self.assertEqual(self.read("notes.rtf"), document(b"second"))
        self.assertEqual(self.run_program("*"), (0, b"", b""))
        self.assertEqual(self.read("notes.rtf"), document(b"second"))

    def test_a_pattern_matching_only_directories_converts_nothing(self):
        os.mkdir(self.path("docs"))
        os.mkdir(self.path("drafts"))
        before = self.snapshot()
        self.assertEqual(self.run_program("d*"), (0, b"", b""))
        self.assert_only_added(before, {})

    def test_a_pattern_with_a_directory_converts_the_matches_where_they_are(self):
        self.assert_converted_where_found("docs/*.txt")

    def test_the_matches_of_an_absolute_pattern_are_converted_where_they_are(self):
        pattern = os.path.join(self.dir, "docs", "*.txt")
        self.assert_converted_where_found(pattern, cwd=tempfile.gettempdir())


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

    @not_on_windows("Windows drops a trailing dot from a name")
    def test_a_name_ending_in_a_dot_gives_the_same_base_name(self):
        self.write("notes.", b"n")
        self.assertEqual(self.run_program("notes."), (0, b"", b""))
        self.assertEqual(self.read("notes.rtf"), document(b"n"))

    @not_on_windows("names are not case-sensitive there")
    def test_matching_is_case_sensitive(self):
        self.write("notes.TXT", b"n")
        before = self.snapshot()
        self.assertEqual(self.run_program("*.txt"), (0, b"", b""))
        self.assert_only_added(before, {})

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


class WindowsNames(Case):
    @windows_only("the system matches names without regard to case")
    def test_matching_ignores_case(self):
        self.write("notes.txt", b"n")
        before = self.snapshot()
        self.assertEqual(self.run_program("*.TXT"), (0, b"", b""))
        self.assert_only_added(before, {"notes.rtf": document(b"n")})

    @windows_only("a name in other case is the same file")
    def test_a_file_that_is_its_own_output_in_other_case_is_left_alone(self):
        self.write("NOTES.RTF", b"{\\rtf1 mine}")
        before = self.snapshot()
        self.assertEqual(self.run_program("*.RTF"), (0, b"", b""))
        self.assert_only_added(before, {})

    @windows_only("backslash separates directories")
    def test_a_backslash_pattern_converts_the_matches_where_they_are(self):
        self.assert_converted_where_found("docs\\*.txt")

    @windows_only("drive letters; under wine Z: is the root of the host")
    def test_a_pattern_with_a_drive_converts_the_matches_where_they_are(self):
        pattern = "Z:" + os.path.join(self.dir, "docs", "*.txt").replace("/", "\\")
        self.assert_converted_where_found(pattern, cwd=tempfile.gettempdir())


class Failures(Case):
    def test_a_file_that_is_its_own_output_is_left_alone(self):
        self.write("notes.rtf", b"{\\rtf1 my own document}")
        before = self.snapshot()
        self.assertEqual(self.run_program("*.rtf"), (0, b"", b""))
        self.assert_only_added(before, {})

    def check_failure(self, pattern, lines, added, as_user=()):
        """The run fails with exactly these lines and makes only `added`."""
        before = self.snapshot()
        code, out, err = self.run_program(pattern, as_user=as_user)
        self.assertEqual((code, out), (1, b""), err)
        self.assert_lines(err, lines)
        self.assert_only_added(before, added)

    def test_each_failure_is_one_line_naming_the_file_and_the_rest_is_untouched(self):
        def empty():
            self.write("e.txt", b"")
            self.write("e.rtf", document(b"an older text"))

        def document_is_a_directory():
            self.write("a.txt", b"a")
            os.mkdir(self.path("a.rtf"))

        def foreign_document():
            self.write("a.txt", b"a")
            self.write("a.rtf", MINE)
            self.write("c.pdf", b"%PDF-1.4")
            self.write("c.rtf", b"{\\rtf1\\ansi my letter}")

        def full_device():
            self.write("a.txt", b"a" * 100000)
            os.symlink("/dev/full", self.path("a.rtf"))

        def vanished():
            os.symlink("gone.dat", self.path("a.txt"))
            self.write("a.rtf", MINE)

        # what fails, how, the pattern, the lines (name, reason), the documents made
        rows = [
            ("an empty input", empty, "*.txt",
             [(b"e.txt", b"the file is empty; so is its document")], {"e.rtf": b""}),
            ("a document that cannot be created", document_is_a_directory, "*.txt",
             [(b"a.rtf", reason(errno.EISDIR, b"cannot write the document: "))], {}),
            ("documents scrivel did not make", foreign_document, "*",
             [(b"a.rtf", b"not replaced: not a document made by scrivel, so a.txt is not converted"),
              (b"c.rtf", b"not replaced: not a document made by scrivel, so c.pdf is not converted")],
             {}),
        ]
        if not WINDOWS:  # no links to devices or to nothing there
            rows += [
                ("a write that fails midway", full_device, "*.txt",
                 [(b"a.rtf", reason(errno.ENOSPC, after=b"; the document is incomplete"))], {}),
                ("an input that is gone", vanished, "*.txt", [(b"a.txt", reason(errno.ENOENT))], {}),
            ]
        for what, make, pattern, lines, added in rows:
            with self.subTest(what=what):
                self.dir = tempfile.mkdtemp(prefix="scrivel-e2e-", dir=self.dir)
                self.write("b.txt", b"b")  # a bystander, converted all the same
                make()
                added = dict(added, **{"b.rtf": document(b"b")})
                self.check_failure(pattern, lines, added)

    @not_on_windows("POSIX permissions")
    def test_failures_of_rights_are_one_line_each(self):
        unreadable = self.path("unreadable")
        os.mkdir(unreadable)
        self.write("unreadable/a-secret.txt", b"secret")
        os.chmod(self.path("unreadable/a-secret.txt"), 0)
        self.write("unreadable/a-secret.rtf", MINE)
        self.write("unreadable/b.txt", b"b")
        for entry in ("", "unreadable", "unreadable/a-secret.rtf"):
            os.chmod(self.path(entry), 0o777 if entry != "unreadable/a-secret.rtf" else 0o666)
        os.mkdir(self.path("locked"))
        self.write("locked/a.txt", b"a")
        os.chmod(self.path("locked"), 0o311)  # may enter, may not list
        self.addCleanup(os.chmod, self.path("locked"), 0o755)
        os.mkdir(self.path("readonly"))
        self.write("readonly/a.txt", b"a")
        os.chmod(self.path("readonly"), 0o555)
        self.addCleanup(os.chmod, self.path("readonly"), 0o755)
        rows = [
            ("unreadable/*.txt", [(b"unreadable/a-secret.txt", reason(errno.EACCES))],
             {"unreadable/b.rtf": document(b"b")}),
            ("locked/*.txt", [(b"locked/", reason(errno.EACCES))], {}),
            ("readonly/*.txt",
             [(b"readonly/a.rtf", reason(errno.EACCES, b"cannot write the document: "))], {}),
        ]
        for pattern, lines, added in rows:
            with self.subTest(pattern=pattern):
                self.check_failure(pattern, lines, added, as_user=unprivileged())

    @not_on_windows("no POSIX special files")
    def test_a_fifo_a_socket_and_a_device_fail_without_blocking_or_touching_documents(self):
        os.mkfifo(self.path("a-fifo.txt"))
        listener = socket.socket(socket.AF_UNIX)
        listener.bind(self.path("b-socket.txt"))
        self.addCleanup(listener.close)
        os.symlink("/dev/zero", self.path("c-device.txt"))
        os.mkfifo(self.path("e-fifo.txt"))
        self.write("d-plain.txt", b"d")
        for name in ("a-fifo.rtf", "b-socket.rtf", "c-device.rtf"):
            self.write(name, MINE)
        other = b"not a regular file, not converted"
        self.check_failure("*.txt", [
            (b"a-fifo.txt", other), (b"b-socket.txt", reason(errno.ENXIO)),
            (b"c-device.txt", other), (b"e-fifo.txt", other)],
            {"d-plain.rtf": document(b"d")})

    @not_on_windows("no POSIX links")
    def test_another_name_of_the_input_is_not_its_document(self):
        self.write("h.txt", b"hard")
        os.link(self.path("h.txt"), self.path("h.rtf"))
        self.write("s.txt", b"soft")
        os.symlink("s.txt", self.path("s.rtf"))
        self.check_failure("*.txt", [
            (b"h.txt", b"not converted: its document h.rtf is this same file"),
            (b"s.txt", b"not converted: its document s.rtf is this same file")], {})

    def test_a_pattern_too_long_is_refused_naming_it(self):
        pattern = "p" * longest_path() + "*"
        self.check_failure(pattern, [(pattern.encode(), b"pattern longer than %d bytes, not searched"
                                      % longest_path())], {})

    def deep_directory(self, length):
        """A relative chain of directories, `length` bytes with its last '/'."""
        parts, left = [], length
        while left > 0:
            part = min(200, left - 1)
            parts.append("d" * part)
            left -= part + 1
        path = "/".join(parts) + "/"
        os.makedirs(self.path(path))
        return path

    def test_paths_that_would_not_fit_are_refused_and_the_run_goes_on(self):
        limit = longest_path()
        sub = self.deep_directory(100 if WINDOWS else limit - 200)
        long_input = "i" * (limit - len(sub) + 1 - 4) + ".txt"  # one byte too many
        no_room = "o" * (limit - len(sub) - 1)                  # fits; its document does not
        names = [long_input, no_room, "short.txt"]
        directory = os.open(self.path(sub), os.O_RDONLY)
        self.addCleanup(os.close, directory)
        for name in names:
            with open(os.open(name, os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=directory), "wb") as f:
                f.write(b"s")
        code, out, err = self.run_program(sub + "*")
        self.assertEqual((code, out), (1, b""))
        self.assert_lines(err, [
            ((sub + long_input).encode(), b"name longer than %d bytes, not converted" % limit),
            ((sub + no_room).encode(),
             b"the document's name would be longer than %d bytes, not converted" % limit)])
        self.assertEqual(sorted(os.listdir(directory)), sorted(names + ["short.rtf"]))

    @not_on_windows("the path limit there is Windows' own")
    def test_a_path_longer_than_windows_allows_is_converted(self):
        # 130 Cyrillic letters: 260 bytes of UTF-8 in the directory part alone.
        sub = "Документы" * 7 + "/" + "Переписка" * 7 + "/"
        os.makedirs(self.path(sub))
        self.write(sub + "письмо.txt", b"text")
        before = self.snapshot()
        self.assertEqual(self.run_program(sub + "*.txt"), (0, b"", b""))
        self.assert_only_added(before, {sub + "письмо.rtf": document(b"text")})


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

    @not_on_windows("POSIX permissions")
    def test_a_document_made_anew_is_still_one_document_for_one_input(self):
        # Private texts and a public earlier document: the first makes it
        # anew, and the second is refused as if it had not been.
        for name in ("x.md", "x.txt"):
            self.write(name, name.encode())
            os.chmod(self.path(name), 0o600)
        self.write("x.rtf", document(b"public"))
        os.chmod(self.path("x.rtf"), 0o644)
        code, out, err = self.run_program("x.*")
        self.assertEqual((code, out), (1, b""))
        self.assert_lines(err, [(b"x.txt", b"not converted: its document x.rtf was written for x.md in this run")])
        self.assertEqual(self.read("x.rtf"), document(b"x.md"))
        self.assertEqual(stat.S_IMODE(os.stat(self.path("x.rtf")).st_mode), 0o600)

    @not_on_windows("POSIX permissions")
    def test_a_new_document_takes_the_inputs_read_and_write_bits_less_the_umask(self):
        for mode, mask in [(0o600, 0o022), (0o640, 0o022), (0o644, 0o022), (0o640, 0o077),
                           (0o666, 0o077), (0o755, 0o022), (0o444, 0o022), (0o400, 0o022)]:
            with self.subTest(mode=oct(mode), umask=oct(mask)):
                self.dir = tempfile.mkdtemp(prefix="scrivel-e2e-", dir=self.dir)
                self.write("private.txt", b"p")
                os.chmod(self.path("private.txt"), mode)
                self.write("old.txt", b"o")
                self.write("old.rtf", b"")
                os.chmod(self.path("old.rtf"), 0o604)
                self.assertEqual(self.run_program("*.txt", umask=mask), (0, b"", b""))
                # Its owner may write it: a re-run replaces it.
                self.assertEqual(stat.S_IMODE(os.stat(self.path("private.rtf")).st_mode),
                                 (mode | 0o200) & 0o666 & ~mask)
                self.assertEqual(stat.S_IMODE(os.stat(self.path("old.rtf")).st_mode), 0o604)

    @not_on_windows("POSIX permissions")
    def test_a_read_only_text_gives_a_document_its_owner_replaces(self):
        if os.geteuid() != 0:
            self.skipTest("running as another user takes root")
        os.chmod(self.dir, 0o755)
        own = self.path("own")
        os.mkdir(own)
        os.chown(own, 65534, 65534)
        self.write("own/ro.txt", b"read only")
        os.chown(self.path("own/ro.txt"), 65534, 65534)
        os.chmod(self.path("own/ro.txt"), 0o444)
        for _ in range(2):
            self.assertEqual(self.run_program("own/*.txt", as_user=unprivileged()), (0, b"", b""))
        self.assertEqual(stat.S_IMODE(os.stat(self.path("own/ro.rtf")).st_mode), 0o644)

    @not_on_windows("POSIX permissions and owners")
    def test_a_private_text_never_goes_into_a_document_others_may_read(self):
        if os.geteuid() != 0:
            self.skipTest("giving files to another user takes root")
        os.chmod(self.dir, 0o1777)  # shared, like /tmp
        for name in ("mine", "theirs", "public"):
            self.write(name + ".txt", b"my password")
            os.chmod(self.path(name + ".txt"), 0o600 if name != "public" else 0o644)
            self.write(name + ".rtf", b"")
            os.chmod(self.path(name + ".rtf"), 0o666)
        # Another user's empty files, which that user could read afterwards.
        for name in ("theirs", "public"):
            os.chown(self.path(name + ".rtf"), 65534, 65534)
        code, out, err = self.run_program("*.txt")
        self.assertEqual((code, out), (1, b""))
        self.assert_lines(err, [(b"theirs.rtf", reason(errno.EPERM, b"not replaced, others could "
                                                       b"read the text: ", b", so theirs.txt is not converted"))])
        self.assertEqual(self.read("theirs.rtf"), b"")
        # Ours: narrowed to what the input allows; the public text may go anywhere.
        self.assertEqual(stat.S_IMODE(os.stat(self.path("mine.rtf")).st_mode), 0o600)
        self.assertEqual(self.read("mine.rtf"), document(b"my password"))
        self.assertEqual(self.read("public.rtf"), document(b"my password"))

    @not_on_windows("no POSIX FIFOs")
    def test_a_fifo_whose_reader_stops_early_fails_that_document_only(self):
        self.write("a.txt", b"a" * (1 << 20))  # far more than a pipe holds
        self.write("b.txt", b"b")
        os.mkfifo(self.path("a.rtf"))
        reader = subprocess.Popen(["head", "-c", "100", self.path("a.rtf")],
                                  stdout=subprocess.DEVNULL)
        time.sleep(0.3)  # waiting in open for a writer
        code, out, err = self.run_program("*.txt")
        reader.wait(60)
        self.assertEqual((code, out), (1, b""))
        self.assert_lines(err, [(b"a.rtf", reason(errno.EPIPE, after=b"; the document is incomplete"))])
        self.assertEqual(self.read("b.rtf"), document(b"b"))

    @not_on_windows("POSIX permissions")
    def test_a_document_that_cannot_be_read_to_tell_is_not_replaced(self):
        self.write("x.txt", b"x")
        self.write("x.rtf", MINE)
        os.chmod(self.path("x.rtf"), 0o222)  # may write, may not read
        os.chmod(self.dir, 0o777)
        self.addCleanup(os.chmod, self.path("x.rtf"), 0o644)
        code, out, err = self.run_program("x.txt", as_user=unprivileged())
        self.assertEqual((code, out), (1, b""))
        self.assert_lines(err, [(b"x.rtf", reason(errno.EACCES, b"cannot write the document: "))])
        os.chmod(self.path("x.rtf"), 0o644)
        self.assertEqual(self.read("x.rtf"), MINE)


def stop(process):
    process.kill()
    process.communicate()


def as_user(user):
    """A command prefix that runs as `user` (a pwd entry), with its groups."""
    return ["setpriv", "--reuid=%d" % user.pw_uid, "--regid=%d" % user.pw_gid, "--init-groups"]


class FifoReader:
    """A reader of a FIFO, run as a user, there before any writer comes:
    what it received, once the FIFO has been closed by every writer."""

    SCRIPT = ("import os, sys\n"
              "path = sys.argv[1]\n"
              "held = os.open(path, os.O_RDONLY | os.O_NONBLOCK)\n"
              "sys.stderr.write('ready\\n'); sys.stderr.flush()\n"
              "fd = os.open(path, os.O_RDONLY)\n"
              "chunks = []\n"
              "while True:\n"
              "    chunk = os.read(fd, 65536)\n"
              "    if not chunk: break\n"
              "    chunks.append(chunk)\n"
              "sys.stdout.buffer.write(b''.join(chunks))\n")

    def __init__(self, case, path, prefix):
        self.path = path
        self.process = subprocess.Popen(prefix + [sys.executable, "-c", self.SCRIPT, path],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        case.addCleanup(stop, self.process)
        case.assertEqual(self.process.stderr.readline(), b"ready\n")

    def received(self):
        """Everything read; a FIFO nobody wrote to is closed here first."""
        try:
            fd = os.open(self.path, os.O_WRONLY | os.O_NONBLOCK)
            os.close(fd)
        except OSError:
            pass
        out, _ = self.process.communicate(timeout=60)
        return out


def stored_acl(entries):
    """An ACL as the system stores it: version 2, then each entry's tag,
    permissions and id (0xFFFFFFFF for the owner, group, mask and others)."""
    return struct.pack("<I", 2) + b"".join(struct.pack("<HHI", *entry) for entry in entries)


def default_acl_reading(uid):
    """A directory's default ACL that lets the user `uid` read what is made
    in it: owner rw, that user r, group r, mask r, others nothing."""
    return stored_acl([(0x01, 6, 0xFFFFFFFF), (0x02, 4, uid), (0x04, 4, 0xFFFFFFFF), (0x10, 4, 0xFFFFFFFF),
                       (0x20, 0, 0xFFFFFFFF)])


def access_acl_refusing(uid, group=4):
    """A file's access ACL that refuses the user `uid` what everyone else is
    given: owner rw, that user nothing, group and mask `group` (r, or rw:
    6), others r."""
    return stored_acl([(0x01, 6, 0xFFFFFFFF), (0x02, 0, uid), (0x04, group, 0xFFFFFFFF),
                       (0x10, group, 0xFFFFFFFF), (0x20, 4, 0xFFFFFFFF)])


class SharedDirectories(Case):
    """What other users leave in a directory several may write: a group
    directory (2775, of a group both users are in) and a sticky one for
    all (1777, like /tmp). The users, their group and one more group are
    made for the run and removed after it."""

    @classmethod
    def setUpClass(cls):
        if WINDOWS:
            raise unittest.SkipTest("not on Windows: POSIX users, groups, links and special files")
        if os.geteuid() != 0:
            raise unittest.SkipTest("making users and giving files away takes root")
        if not shutil.which("useradd"):
            raise unittest.SkipTest("useradd is not available to make the users")
        import grp
        import pwd
        tag = "%x" % (os.getpid() & 0xFFFFFF)
        cls.made_users, cls.made_groups = [], []
        cls.addClassCleanup(cls.remove_accounts)
        for group in ("st" + tag, "sx" + tag):  # the team; a group neither is in
            subprocess.run(["groupadd", group], check=True)
            cls.made_groups.append(group)
        for user in ("sa" + tag, "sm" + tag):  # alice, mallory
            subprocess.run(["useradd", "-M", "-U", "-G", cls.made_groups[0], "-s", "/usr/sbin/nologin",
                            user], check=True)
            cls.made_users.append(user)
        cls.alice, cls.mallory = (pwd.getpwnam(u) for u in cls.made_users)
        cls.team, cls.outsiders = (grp.getgrnam(g).gr_gid for g in cls.made_groups)

    @classmethod
    def remove_accounts(cls):
        for user in cls.made_users:
            subprocess.run(["userdel", user], capture_output=True)
        for group in cls.made_groups + cls.made_users:
            subprocess.run(["groupdel", group], capture_output=True)

    def setUp(self):
        super().setUp()
        os.chmod(self.dir, 0o755)
        # alice's own directory, and root's, where nobody else may look.
        self.home = self.path("alice-home")
        os.mkdir(self.home, 0o700)
        os.chown(self.home, self.alice.pw_uid, self.alice.pw_gid)
        self.private = self.path("root-private")
        os.mkdir(self.private, 0o700)

    def shared(self, kind):
        """A fresh shared directory of the kind, in the test's directory."""
        directory = tempfile.mkdtemp(prefix=kind + "-", dir=self.dir)
        if kind == "group":
            os.chown(directory, 0, self.team)
            os.chmod(directory, 0o2775)
        else:
            os.chmod(directory, 0o1777)
        return directory

    def make(self, path, data, owner, mode=0o644, group=None):
        with open(path, "wb") as f:
            f.write(data)
        os.chown(path, owner.pw_uid if owner else 0,
                 group if group is not None else (owner.pw_gid if owner else 0))
        os.chmod(path, mode)

    def link(self, target, path, owner):
        os.symlink(target, path)
        os.lchown(path, owner.pw_uid if owner else 0, owner.pw_gid if owner else 0)

    def fifo(self, path, owner, mode=0o666):
        os.mkfifo(path)
        os.chown(path, owner.pw_uid, owner.pw_gid)
        os.chmod(path, mode)

    def convert(self, directory, user=None, pattern="*.txt"):
        return self.run_program(pattern, cwd=directory, as_user=as_user(user) if user else ())

    def assert_run(self, result, status, lines):
        code, out, err = result
        self.assertEqual((code, out), (status, b""), err)
        self.assert_lines(err, lines)

    def refused(self, name, why, text):
        return (name.encode(), b"not replaced: " + why + b", so " + text.encode() + b" is not converted")

    def test_what_another_user_planted_never_steers_a_run(self):
        alice, mallory = self.alice, self.mallory
        pipe_line = b"not written: a pipe of another user, and not everyone may read the text"
        for kind in ("group", "sticky"):
            with self.subTest(kind=kind, what="a dangling link into root's own directory"):
                d = self.shared(kind)
                keys = tempfile.mkdtemp(prefix="ssh-", dir=self.private)
                self.make(os.path.join(d, "keys.txt"), b"ssh-ed25519 AAAA mallory@host\n", mallory)
                self.link(os.path.join(keys, "authorized_keys"), os.path.join(d, "keys.rtf"), mallory)
                self.assert_run(self.convert(d), 1,
                                [self.refused("keys.rtf", b"a link made by another user", "keys.txt")])
                self.assertEqual(os.listdir(keys), [])

            with self.subTest(kind=kind, what="a link to alice's own private document"):
                d = self.shared(kind)
                mine = os.path.join(self.home, "report.rtf")
                self.make(mine, document(b"alice's report"), alice, 0o600)
                self.make(os.path.join(d, "report.txt"), b"mallory's text", mallory)
                self.link(mine, os.path.join(d, "report.rtf"), mallory)
                self.assert_run(self.convert(d, alice), 1,
                                [self.refused("report.rtf", b"a link made by another user", "report.txt")])
                self.assertEqual(self.read(mine), document(b"alice's report"))
                os.unlink(mine)

            with self.subTest(kind=kind, what="another user's pipe, and a private text"):
                d = self.shared(kind)
                self.make(os.path.join(d, "notes.txt"), b"alice's secret", alice, 0o600)
                self.fifo(os.path.join(d, "notes.rtf"), mallory)
                reader = FifoReader(self, os.path.join(d, "notes.rtf"), as_user(mallory))
                self.assert_run(self.convert(d, alice), 1,
                                [(b"notes.rtf", pipe_line + b", so notes.txt is not converted")])
                self.assertEqual(reader.received(), b"")

            with self.subTest(kind=kind, what="a link to a text of another group"):
                d = self.shared(kind)
                secret = os.path.join(self.private, "shadow")
                self.make(secret, b"root:$6$salt$hash:19000::::::\n", None, 0o640, self.outsiders)
                self.link(secret, os.path.join(d, "s.txt"), None)
                self.assert_run(self.convert(d), 0, [])
                made = os.stat(os.path.join(d, "s.rtf"))
                self.assertEqual((made.st_uid, made.st_gid, stat.S_IMODE(made.st_mode)),
                                 (0, self.outsiders, 0o640))
                # So is an earlier document's group.
                os.chown(os.path.join(d, "s.rtf"), 0, self.team)
                self.assert_run(self.convert(d), 0, [])
                self.assertEqual(os.stat(os.path.join(d, "s.rtf")).st_gid, self.outsiders)
                os.unlink(secret)

            with self.subTest(kind=kind, what="a disk device as input"):
                d = self.shared(kind)
                try:
                    os.mknod(os.path.join(d, "l.txt"), 0o600 | stat.S_IFBLK, os.makedev(7, 0))
                    os.close(os.open(os.path.join(d, "l.txt"), os.O_RDONLY))
                except OSError as e:
                    self.skipTest("no disk device to open here: %s" % e)
                self.assert_run(self.convert(d), 1, [(b"l.txt", b"not a regular file, not converted")])
                self.assertEqual(sorted(os.listdir(d)), ["l.txt"])

    def test_what_another_user_does_meanwhile_never_reaches_a_private_text(self):
        alice, mallory = self.alice, self.mallory
        for kind in ("group", "sticky"):
            with self.subTest(kind=kind, what="another user's link to a text only its owner may reach"):
                d = self.shared(kind)
                taxes = os.path.join(self.home, "taxes.txt")
                self.make(taxes, b"alice's taxes", alice, 0o644)  # readable, in a private directory
                self.link(taxes, os.path.join(d, "agenda.txt"), mallory)
                self.make(os.path.join(self.path("mallory.txt")), b"mallory's own", mallory, 0o644)
                self.link(self.path("mallory.txt"), os.path.join(d, "hers.txt"), mallory)
                self.assert_run(self.convert(d, alice), 1, [
                    (b"agenda.txt", b"not converted: a link made by another user, to a file not theirs")])
                self.assertFalse(os.path.exists(os.path.join(d, "agenda.rtf")))
                self.assertEqual(self.read(os.path.join(d, "hers.rtf")), document(b"mallory's own"))
                os.unlink(taxes)

            with self.subTest(kind=kind, what="a document others held open, for a text made private"):
                d = self.shared(kind)
                minutes = os.path.join(d, "minutes.txt")
                self.make(minutes, b"the public minutes", alice, 0o644)
                self.assert_run(self.convert(d, alice), 0, [])
                holder = subprocess.Popen(
                    as_user(mallory) + [sys.executable, "-c",
                                        "import sys; f = open(sys.argv[1], 'rb'); print('open', flush=True);"
                                        "sys.stdin.readline(); sys.stdout.buffer.write(f.read())",
                                        os.path.join(d, "minutes.rtf")],
                    stdin=subprocess.PIPE, stdout=subprocess.PIPE)
                self.addCleanup(stop, holder)
                self.assertEqual(holder.stdout.readline(), b"open\n")
                self.make(minutes, b"alice's private minutes", alice, 0o600)
                self.assert_run(self.convert(d, alice), 0, [])
                held, _ = holder.communicate(b"\n", timeout=60)
                self.assertEqual(held, document(b"the public minutes"))  # never the new text
                self.assertEqual(self.read(os.path.join(d, "minutes.rtf")), document(b"alice's private minutes"))
                self.assertEqual(stat.S_IMODE(os.stat(os.path.join(d, "minutes.rtf")).st_mode), 0o600)
                self.assertEqual(sorted(os.listdir(d)), ["minutes.rtf", "minutes.txt"])

            with self.subTest(kind=kind, what="a directory whose default ACL lets another user read"):
                d = self.shared(kind)
                try:
                    os.setxattr(d, "system.posix_acl_default", default_acl_reading(mallory.pw_uid))
                except OSError as e:
                    self.skipTest("no ACLs here: %s" % e)
                self.make(os.path.join(d, "plan.txt"), b"alice's plan", alice, 0o640)
                # The text's readers are its rights alone: not the ACL the directory gave it too.
                os.removexattr(os.path.join(d, "plan.txt"), "system.posix_acl_access")
                self.assertNotEqual(subprocess.run(as_user(mallory) + ["cat", os.path.join(d, "plan.txt")],
                                                   capture_output=True).returncode, 0)
                self.assert_run(self.convert(d, alice), 0, [])
                with self.assertRaises(OSError):  # none: the rights say it all
                    os.getxattr(os.path.join(d, "plan.rtf"), "system.posix_acl_access")
                reader = subprocess.run(as_user(mallory) + ["cat", os.path.join(d, "plan.rtf")],
                                        capture_output=True)
                self.assertNotEqual(reader.returncode, 0)

            with self.subTest(kind=kind, what="a text whose ACL refuses a user what others are given"):
                d = self.shared(kind)
                memo, rtf = os.path.join(d, "memo.txt"), os.path.join(d, "memo.rtf")
                self.make(memo, b"not for mallory", alice, 0o644)
                self.assert_run(self.convert(d, alice), 0, [])  # a document from before the ACL
                try:
                    os.setxattr(memo, "system.posix_acl_access", access_acl_refusing(mallory.pw_uid))
                except OSError as e:
                    self.skipTest("no ACLs here: %s" % e)
                self.assertNotEqual(subprocess.run(as_user(mallory) + ["cat", memo], capture_output=True).returncode, 0)
                for run in ("over the document from before", "over its own", "a new one"):
                    if run == "a new one":
                        os.unlink(rtf)
                    self.assert_run(self.convert(d, alice), 0, [])
                    self.assertEqual(self.read(rtf), document(b"not for mallory"), run)
                    self.assertEqual(os.getxattr(rtf, "system.posix_acl_access"),
                                     os.getxattr(memo, "system.posix_acl_access"), run)
                    reader = subprocess.run(as_user(mallory) + ["cat", rtf], capture_output=True)
                    self.assertNotEqual(reader.returncode, 0, run)
                self.assertEqual(sorted(os.listdir(d)), ["memo.rtf", "memo.txt"])

            with self.subTest(kind=kind, what="a document of the user a text's ACL refuses, with that ACL"):
                d = self.shared(kind)
                memo, rtf = os.path.join(d, "memo.txt"), os.path.join(d, "memo.rtf")
                self.make(memo, b"not for mallory", alice, 0o664, group=self.team)
                self.make(rtf, document(b"mallory's old one"), mallory, 0o664, group=self.team)
                for path in (memo, rtf):  # the team may write both
                    os.setxattr(path, "system.posix_acl_access", access_acl_refusing(mallory.pw_uid, 6))
                if kind == "group":  # made anew, alice's
                    self.assert_run(self.convert(d, alice), 0, [])
                    self.assertEqual(os.stat(rtf).st_uid, alice.pw_uid)
                    self.assertEqual(self.read(rtf), document(b"not for mallory"))
                else:  # where alice may not replace it, left as it was
                    self.assert_run(self.convert(d, alice), 1, [
                        (b"memo.rtf", b"cannot write the document: Operation not permitted")])
                    self.assertEqual(self.read(rtf), document(b"mallory's old one"))
                reader = subprocess.run(as_user(mallory) + ["cat", rtf], capture_output=True)
                self.assertNotIn(b"not for mallory", reader.stdout)
                self.assertEqual(sorted(os.listdir(d)), ["memo.rtf", "memo.txt"])

            with self.subTest(kind=kind, what="another user's pipe whose reader never reads"):
                d = self.shared(kind)
                self.make(os.path.join(d, "a-big.txt"), b"for all " * 40000, alice, 0o644)
                self.make(os.path.join(d, "b-next.txt"), b"next", alice, 0o644)
                self.fifo(os.path.join(d, "a-big.rtf"), mallory, 0o622)
                stalled = subprocess.Popen(as_user(mallory) + [sys.executable, "-c",
                                           "import os, sys, time; fd = os.open(sys.argv[1], os.O_RDWR);"
                                           "print('held', flush=True); time.sleep(600)",
                                           os.path.join(d, "a-big.rtf")], stdout=subprocess.PIPE)
                self.addCleanup(stop, stalled)
                self.assertEqual(stalled.stdout.readline(), b"held\n")
                self.assert_run(self.convert(d, alice), 1, [
                    (b"a-big.rtf", b"its reader, another user, has taken nothing for 10 seconds; "
                                   b"the document is incomplete")])
                self.assertEqual(self.read(os.path.join(d, "b-next.rtf")), document(b"next"))

    def test_what_users_do_with_their_own_files_keeps_working(self):
        alice, mallory = self.alice, self.mallory
        for kind in ("group", "sticky"):
            with self.subTest(kind=kind, what="a re-run by each user over their own documents"):
                d = self.shared(kind)
                self.make(os.path.join(d, "plan.txt"), b"the plan", alice, 0o640, self.team)
                for user in (mallory, mallory, alice, alice):
                    if user is alice:
                        os.unlink(os.path.join(d, "plan.rtf"))  # mallory's, which alice may not replace
                    self.assert_run(self.convert(d, user), 0, [])
                    made = os.stat(os.path.join(d, "plan.rtf"))
                    self.assertEqual((made.st_uid, made.st_gid), (user.pw_uid, self.team))
                    self.assertEqual(self.read(os.path.join(d, "plan.rtf")), document(b"the plan"))
                # root over alice's private text, twice.
                self.make(os.path.join(d, "diary.txt"), b"dear diary", alice, 0o600)
                for _ in range(2):
                    self.assert_run(self.convert(d, pattern="diary.txt"), 0, [])
                self.assertEqual(stat.S_IMODE(os.stat(os.path.join(d, "diary.rtf")).st_mode), 0o600)

            with self.subTest(kind=kind, what="alice's own link to her own document elsewhere"):
                d = self.shared(kind)
                mine = os.path.join(self.home, "own.rtf")
                self.make(mine, document(b"the older text"), alice, 0o600)
                self.make(os.path.join(d, "own.txt"), b"the newer text", alice, 0o600)
                self.link(mine, os.path.join(d, "own.rtf"), alice)
                self.assert_run(self.convert(d, alice), 0, [])
                self.assertEqual(self.read(mine), document(b"the newer text"))
                self.assertTrue(os.path.islink(os.path.join(d, "own.rtf")))
                os.unlink(mine)

            with self.subTest(kind=kind, what="alice's own links to nothing and to devices"):
                d = self.shared(kind)
                for name in ("gone", "null", "full"):
                    self.make(os.path.join(d, name + ".txt"), b"%s text" % name.encode(), alice)
                self.link(os.path.join(self.home, "nothing-here.rtf"), os.path.join(d, "gone.rtf"), alice)
                self.link("/dev/null", os.path.join(d, "null.rtf"), alice)
                self.link("/dev/full", os.path.join(d, "full.rtf"), alice)
                self.assert_run(self.convert(d, alice), 1, [
                    self.refused("gone.rtf", b"a link to nothing", "gone.txt"),
                    (b"full.rtf", reason(errno.ENOSPC, after=b"; the document is incomplete"))])
                self.assertEqual(os.listdir(self.home), [])

            with self.subTest(kind=kind, what="a text for everyone into another user's pipe"):
                d = self.shared(kind)
                self.make(os.path.join(d, "pub.txt"), b"for all", alice, 0o644)
                self.fifo(os.path.join(d, "pub.rtf"), mallory)
                reader = FifoReader(self, os.path.join(d, "pub.rtf"), as_user(mallory))
                self.assert_run(self.convert(d, alice), 0, [])
                self.assertEqual(reader.received(), document(b"for all"))


class CutOff(Case):
    """A re-run stopped at any moment, asked to (Ctrl-C, SIGTERM, SIGHUP) or
    killed outright, leaves every document as it was, whole and new, or
    the new one cut short: never the earlier one's text behind new text."""

    LINE = b"the newer text, line after line\r\n"
    OLD = b"An OLDER and longer text, line after line\r\n"

    def documents(self, count, lines):
        """`count` inputs of `lines` lines each, with earlier documents of
        another, longer text; what each document may be when cut off."""
        new = document((self.LINE[:-2] + PAR) * lines)
        old = document((self.OLD[:-2] + PAR) * lines)
        for n in range(count):
            self.write("t%05d.txt" % n, self.LINE * lines)
            self.write("t%05d.rtf" % n, old)
        return new, old

    def assert_never_old_behind_new(self, count, new, old):
        for n in range(count):
            made = self.read("t%05d.rtf" % n)
            # Whole, old or new; the new one cut short; the old one cut at
            # the new one's size (before a write of all of it) or emptied.
            self.assertTrue(made in (old, new) or new.startswith(made) or old.startswith(made),
                            (n, len(made), made[-60:]))

    def test_a_stopped_run_ends_its_document_at_what_it_wrote(self):
        _, old = self.documents(1, 4_000_000)  # about 190 MB of an earlier document
        # Cyrillic letters only: every fragment is an escape of 4 bytes, so
        # a document that ends between two fragments has a body of a
        # multiple of 4 bytes (about 140 MB of it).
        letters = 17_500_000
        self.write("t00000.txt", b"\xe0\xe1" * letters)
        new = document(b"\\'e0\\'e1" * letters)
        # It ends by the signal, as uncaught. Under wine, SIGINT comes to the
        # program as Ctrl-C, and its status STATUS_CONTROL_C_EXIT to us as
        # its low byte.
        for number in (signal.SIGINT,) if WINDOWS else (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=number):
                self.write("t00000.rtf", old)
                process = subprocess.Popen(PREFIX + [PROGRAM, "*.txt"], cwd=self.dir,
                                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                           stderr=subprocess.PIPE)
                deadline = time.monotonic() + 60
                while time.monotonic() < deadline and os.path.getsize(self.path("t00000.rtf")) in (0, len(old)):
                    time.sleep(0.001)
                process.send_signal(number)
                out, err = process.communicate(timeout=120)
                self.assertEqual((process.returncode, out), (0x3A if WINDOWS else -number, b""))
                made = self.read("t00000.rtf")
                if made != new:  # not done yet when the signal came
                    self.assert_lines(err, [(b"t00000.rtf", b"interrupted; the document is incomplete")])
                    self.assertTrue(new.startswith(made), len(made))
                    self.assertEqual((len(made) - len(START)) % 4, 0, "cut inside an escape")
                    if not WINDOWS:  # the space taken for the rest is given back
                        taken = os.stat(self.path("t00000.rtf")).st_blocks * 512
                        self.assertLess(taken, len(made) + 1024 * 1024, (taken, len(made)))

    @not_on_windows("POSIX signals")
    def test_a_signal_started_ignored_stays_ignored(self):
        new, old = self.documents(1, 300_000)
        # As nohup starts a program: SIGHUP ignored, which it then is.
        process = subprocess.Popen(PREFIX + [PROGRAM, "*.txt"], cwd=self.dir, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   preexec_fn=lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN))
        process.send_signal(signal.SIGHUP)
        out, err = process.communicate(timeout=120)
        self.assertEqual((process.returncode, out, err), (0, b"", b""))
        self.assertEqual(self.read("t00000.rtf"), new)

    def test_a_killed_run_leaves_no_earlier_text_behind_new(self):
        # Many documents each written in one go; one written in many pieces.
        for count, lines in ((3000, 40), (1, 3_000_000)):
            new, old = self.documents(count, lines)
            for attempt in range(6):
                with self.subTest(documents=count, attempt=attempt):
                    process = subprocess.Popen(PREFIX + [PROGRAM, "*.txt"], cwd=self.dir,
                                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL)
                    time.sleep(0.005 + 0.02 * attempt)
                    process.kill()
                    process.wait(60)
                    self.assert_never_old_behind_new(count, new, old)
            for name in os.listdir(self.dir):
                os.remove(self.path(name))


class SizeLimit(Case):
    """A limit on the size of the files the program may write (ulimit -f),
    as a shell or a service sets it: looked at first, as the disk's room is,
    and a write past it fails (EFBIG) instead of ending the run."""

    LIMIT = 16384

    def run_limited(self, *args):
        def limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (self.LIMIT, resource.getrlimit(resource.RLIMIT_FSIZE)[1]))
        result = subprocess.run(PREFIX + [PROGRAM] + list(args), cwd=self.dir, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=120, preexec_fn=limit)
        return result.returncode, result.stdout, result.stderr

    @not_on_windows("POSIX file size limits")
    def test_a_document_past_the_limit_is_not_made_and_an_earlier_one_is_kept(self):
        too_large = reason(errno.EFBIG)
        fits = b"a short text\r\n"
        # In memory and written in one go; mapped, measured and reserved.
        for name, size in (("small.txt", 6000), ("large.txt", 100000)):
            with self.subTest(input=name):
                document_name = name[:-4].encode() + b".rtf"
                text = b"\xe0\xe1 " * (size // 3)
                self.write(name, text)
                self.write("fits.txt", fits)
                before = self.snapshot()
                code, out, err = self.run_limited("*.txt")
                self.assertEqual((code, out), (1, b""))
                self.assert_lines(err, [(document_name, too_large + b"; no document is made")])
                self.assert_only_added(before, {"fits.rtf": document(fits[:-2] + PAR)})
                # Over an earlier document: it stays byte for byte.
                self.write(name, b"earlier")
                self.assertEqual(self.run_program(name), (0, b"", b""))
                self.write(name, text)
                before = self.snapshot()
                code, out, err = self.run_limited(name)
                self.assertEqual((code, out), (1, b""))
                self.assert_lines(err, [(document_name, too_large + b"; the earlier document is kept")])
                self.assert_only_added(before, {})
                for left in (name, document_name.decode(), "fits.txt", "fits.rtf"):
                    os.remove(self.path(left))

    @not_on_windows("POSIX file size limits")
    def test_a_document_of_just_the_limit_is_made_and_a_line_past_it_ends_nothing(self):
        text = b"\xe0\xe1 line\r\n" * 8000  # mapped, measured: looked at first
        made = document_of(text)
        self.write("a.txt", text)
        for limit, code, kept in ((len(made), 0, True), (len(made) - 1, 1, False)):
            with self.subTest(limit=limit):
                self.LIMIT = limit
                code_seen, _, err = self.run_limited("a.txt")
                self.assertEqual(code_seen, code, err)
                self.assertEqual(os.path.exists(self.path("a.rtf")), kept)
                if kept:
                    self.assertEqual(self.read("a.rtf"), made)
                    os.remove(self.path("a.rtf"))
        # Standard error a file already past the limit: its line cannot be
        # written, and the run ends as a failure, not killed by the signal.
        # (A large text: refused before any write of a document.)
        self.write("b.txt", b"\xe0" * 100000)
        with open(self.path("err.log"), "wb") as log:
            log.write(b"x" * 8192)
        with open(self.path("err.log"), "ab") as log:
            result = subprocess.run(PREFIX + [PROGRAM, "b.txt"], cwd=self.dir, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=log, timeout=120,
                                    preexec_fn=lambda: resource.setrlimit(
                                        resource.RLIMIT_FSIZE, (4096, resource.getrlimit(resource.RLIMIT_FSIZE)[1])))
        self.assertEqual(result.returncode, 1)
        self.assertFalse(os.path.exists(self.path("b.rtf")))


class FullDisk(Case):
    """A disk too small for a document, a tmpfs the test mounts (as root);
    under wine a drive of its own is that tmpfs."""

    def setUp(self):
        super().setUp()
        if os.geteuid() != 0 or not shutil.which("mount"):
            self.skipTest("mounting a small disk takes root")
        self.disk = self.path("disk")
        os.mkdir(self.disk)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m,mode=0755", "tmpfs", self.disk],
                                 capture_output=True)
        if mounted.returncode != 0:
            self.skipTest("cannot mount a tmpfs here: %s" % mounted.stderr.decode().strip())
        self.addCleanup(subprocess.run, ["umount", "-l", self.disk])
        self.place = self.disk  # where the program is told the files are
        if WINDOWS:
            drive = os.path.join(os.environ["WINEPREFIX"], "dosdevices", "s:")
            if os.path.lexists(drive):
                self.skipTest("wine's drive S: is taken")
            os.symlink(self.disk, drive)
            self.addCleanup(os.unlink, drive)
            self.place = "S:"

    def fill(self, leave):
        """Takes all of the disk's free space but `leave` bytes."""
        free = os.statvfs(self.disk)
        with open(os.path.join(self.disk, "filler"), "ab") as f:
            f.write(b"\0" * (free.f_bavail * free.f_frsize - leave))

    def on_disk(self, name):
        with open(os.path.join(self.disk, name), "rb") as f:
            return f.read()

    def convert(self, name):
        separator = "\\" if WINDOWS else "/"
        return self.run_program(self.place + separator + name)

    def test_an_earlier_document_is_kept_whole_when_the_new_one_has_no_room(self):
        separator = b"\\" if WINDOWS else b"/"
        full = reason(errno.ENOSPC)
        # Read whole and made in memory; mapped and measured first.
        for name, size in (("small.txt", 30000), ("large.txt", 100000)):
            with self.subTest(input=name):
                text = bytes(random.Random(size).choice(b"\xe0\xe1\xe2 abc\r\n") for _ in range(size))
                with open(os.path.join(self.disk, name), "wb") as f:
                    f.write(text)
                self.assertEqual(self.convert(name), (0, b"", b""))
                earlier = self.on_disk(name[:-4] + ".rtf")
                self.assertEqual(earlier, document_of(text))
                with open(os.path.join(self.disk, name), "ab") as f:
                    f.write(b"\xe0" * 20000)  # 80 KB more document
                self.fill(leave=40000)
                code, out, err = self.convert(name)
                self.assertEqual((code, out), (1, b""))
                document_name = self.place.encode() + separator + name[:-4].encode() + b".rtf"
                self.assert_lines(err, [(document_name, full and full + b"; the earlier document is kept")])
                self.assertEqual(self.on_disk(name[:-4] + ".rtf"), earlier)
                os.unlink(os.path.join(self.disk, "filler"))
                os.unlink(os.path.join(self.disk, name[:-4] + ".rtf"))

    def test_an_earlier_document_kept_is_not_touched(self):
        # A text read whole whose document is large enough to have its space
        # taken first: the taking fails, and the earlier one keeps its bytes
        # and its time.
        text = b"\xb9" * 60000  # No., 12 bytes of document each
        self.write_on_disk("whole.txt", b"earlier")
        self.assertEqual(self.convert("whole.txt"), (0, b"", b""))
        earlier = os.stat(os.path.join(self.disk, "whole.rtf"))
        self.write_on_disk("whole.txt", text)
        self.fill(leave=40000)
        code, out, err = self.convert("whole.txt")
        self.assertEqual((code, out), (1, b""))
        self.assertIn(b"the earlier document is kept", err)
        after = os.stat(os.path.join(self.disk, "whole.rtf"))
        self.assertEqual(self.on_disk("whole.rtf"), document(b"earlier"))
        self.assertEqual((after.st_mtime_ns, after.st_size), (earlier.st_mtime_ns, earlier.st_size))

    def write_on_disk(self, name, data):
        with open(os.path.join(self.disk, name), "wb") as f:
            f.write(data)

    def test_a_new_document_without_room_is_not_left_behind(self):
        separator = b"\\" if WINDOWS else b"/"
        for name, size in (("small.txt", 30000), ("large.txt", 100000)):
            with self.subTest(input=name):
                with open(os.path.join(self.disk, name), "wb") as f:
                    f.write(b"\xe0" * size)
                self.fill(leave=size)
                code, out, err = self.convert(name)
                self.assertEqual((code, out), (1, b""))
                document_name = self.place.encode() + separator + name[:-4].encode() + b".rtf"
                self.assert_lines(err, [(document_name, reason(errno.ENOSPC, after=b"; no document is made"))])
                self.assertFalse(os.path.exists(os.path.join(self.disk, name[:-4] + ".rtf")))
                os.unlink(os.path.join(self.disk, "filler"))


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


class Names(Case):
    def test_control_bytes_in_a_name_are_shown_as_question_marks_on_one_line(self):
        # Names that would forge a line, colour the terminal and ring its bell.
        names = [b"a\nscrivel: b.txt: fine.txt", b"\x1b[31mred\x07.txt", b"tab\tand\rreturn.txt"]
        for name in names:
            with open(os.path.join(self.dir.encode(), name), "wb"):
                pass
        self.write("plain.txt", b"p")
        code, out, err = self.run_program("*.txt")
        self.assertEqual((code, out), (1, b""))
        # One line a failure: Windows has no such names and wine refuses them.
        self.assert_lines(err, [(re.sub(rb"[\x00-\x1f\x7f]", b"?", name),
                                 None if WINDOWS else b"the file is empty; so is its document")
                                for name in names])
        self.assertEqual(self.read("plain.rtf"), document(b"p"))


class CyrillicNames(Case):
    """Names as the users of a Windows-1251 converter write them. Wine gives
    a program the ANSI code page of the locale it runs in: 1251 in a Russian
    one, 1252 in a Western one, which holds no Cyrillic letter."""
    NAMES = ["заметки.txt", "ёлка новая.txt", "Отчёт №5.txt"]
    TEXT = "Заметки\r\n".encode("cp1251")
    BODY = b"\\'c7\\'e0\\'ec\\'e5\\'f2\\'ea\\'e8" + PAR

    def write_names(self):
        for name in self.NAMES:
            self.write(name, self.TEXT)
        self.write("plain.txt", b"p")

    def test_in_a_russian_locale_documents_get_the_cyrillic_names(self):
        # On POSIX names are bytes, whatever the locale.
        self.write_names()
        before = self.snapshot()
        russian = {"LANG": "ru_RU.UTF-8", "LC_ALL": "ru_RU.UTF-8"}
        self.assertEqual(self.run_program("*.txt", env=russian), (0, b"", b""))
        added = {name[:-4] + ".rtf": document(self.BODY) for name in self.NAMES}
        added["plain.rtf"] = document(b"p")
        self.assert_only_added(before, added)

    @windows_only("a Windows program's names pass through its ANSI code page")
    def test_in_a_western_locale_a_name_the_code_page_cannot_hold_is_not_converted(self):
        # Such a name is told with '?' for each letter the code page lacks
        # (a console shows the letters).
        self.write_names()
        self.write("заметки.rtf", MINE)
        before = self.snapshot()
        western = {"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}
        code, out, err = self.run_program("*.txt", env=western)
        self.assertEqual((code, out), (1, b""))
        self.assert_lines(err, [(re.sub("[^\x00-\x7f]", "?", name).encode(),
                                 b"its name cannot be written in the system's code page, not converted")
                                for name in self.NAMES])
        self.assert_only_added(before, {"plain.rtf": document(b"p")})


    @windows_only("a Windows program's names pass through its ANSI code page")
    def test_a_name_the_code_page_cannot_hold_is_told_by_its_own_name_not_a_best_fit(self):
        # Code page 1251 has no é: the system's best fit spells it e, which
        # is another file's name, or none.
        russian = {"LANG": "ru_RU.UTF-8", "LC_ALL": "ru_RU.UTF-8"}
        unheld = (b"r?sum?.txt", b"its name cannot be written in the system's code page, not converted")
        for beside in (False, True):
            with self.subTest(beside_resume=beside):
                self.dir = tempfile.mkdtemp(prefix="scrivel-e2e-", dir=self.dir)
                self.write("résumé.txt", b"accented")
                if beside:
                    self.write("resume.txt", b"plain")
                before = self.snapshot()
                code, out, err = self.run_program("*.txt", env=russian)
                self.assertEqual((code, out), (1, b""))
                self.assert_lines(err, [unheld])
                self.assert_only_added(before, {"resume.rtf": document(b"plain")} if beside else {})

    @windows_only("a Windows console shows text in a code page of its own")
    def test_a_console_shows_names_and_system_texts_as_they_are(self):
        self.write("пусто.txt", b"")  # the program's own words about a Cyrillic name
        self.write("заметки.txt", b"x")
        os.mkdir(self.path("заметки.rtf"))  # the system's Russian text
        russian = {"LANG": "ru_RU.UTF-8", "LC_ALL": "ru_RU.UTF-8"}
        # Redirected to a pipe, the lines are the ANSI code page's bytes.
        code, out, err = self.run_program("*.txt", env=russian)
        self.assertEqual((code, out), (1, b""))
        self.assert_lines(err, [("пусто.txt".encode("cp1251"), b"the file is empty; so is its document"),
                                ("заметки.rtf".encode("cp1251"), None)])
        system_text = err.split(b"cannot write the document: ")[1].split(b"\r\n")[0]
        self.assertRegex(system_text.decode("cp1251"), "^[А-яЁё ]+$")  # Russian, in 1251
        # On a console (here a terminal wine gives one for), the same lines
        # in Unicode, which the terminal gets as UTF-8.
        command = shlex.join(PREFIX + [PROGRAM, "*.txt"])
        screen = subprocess.run(["script", "-qec", command, "/dev/null"], cwd=self.dir,
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=120,
                                env=dict(os.environ, **russian)).stdout
        for line in err.split(b"\r\n")[:-1]:
            self.assertIn(line.decode("cp1251").encode("utf-8"), screen)

def unprivileged():
    """A command prefix that drops root, since root may read and write anything."""
    if os.geteuid() != 0:
        return []
    return ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]


class Faults(Case):
    def test_a_missing_directory_or_a_file_in_its_place_finds_nothing_silently(self):
        self.write("file.txt", b"f")
        before = self.snapshot()
        # Wine calls a file in a directory's place an invalid name, which
        # is then reported like any other failed search.
        for pattern in ["missing/*.txt"] + ([] if WINDOWS else ["file.txt/*"]):
            with self.subTest(pattern=pattern):
                self.assertEqual(self.run_program(pattern), (0, b"", b""))
        self.assert_only_added(before, {})

    @not_on_windows("no POSIX links")
    def test_a_link_to_a_directory_is_skipped_like_the_directory(self):
        os.mkdir(self.path("folder"))
        os.symlink("folder", self.path("link.txt"))
        self.write("real.txt", b"r")
        before = self.snapshot()
        self.assertEqual(self.run_program("*.txt"), (0, b"", b""))
        self.assert_only_added(before, {"real.rtf": document(b"r")})

    @not_on_windows("names are bytes on POSIX, not on Windows")
    def test_names_with_blanks_and_bytes_that_are_not_utf8(self):
        names = [b"my notes.txt", b" lead and trail .txt", b"\xe0\xe1\xe2.txt", b"\xff\xfe.txt"]
        for name in names:
            with open(os.path.join(self.dir.encode(), name), "wb") as f:
                f.write(name)
        self.assertEqual(self.run_program("*.txt"), (0, b"", b""))
        for name in names:
            with open(os.path.join(self.dir.encode(), name[:-4] + b".rtf"), "rb") as f:
                body = b"".join(b"\\'%02x" % c if c >= 0x80 else bytes([c]) for c in name)
                blank = b" " if name.startswith(b" ") else b""  # ends the page's \margr1080
                self.assertEqual(f.read(), document(blank + body), name)

    def test_ten_thousand_files_in_one_run(self):
        # Under wine every new name is looked up without regard to case by
        # reading the whole directory, which makes 10 000 files take minutes.
        count = 1000 if WINDOWS else 10000
        for n in range(count):
            self.write("f%05d.txt" % n, b"%d\r\n" % n)
        self.assertEqual(self.run_program("*.txt"), (0, b"", b""))
        for n in range(count):
            self.assertEqual(self.read("f%05d.rtf" % n), document(b" %d" % n + PAR), n)

    def wait_for_output(self, process, name):
        """Until the document has its first chunk: the body is being written."""
        deadline = time.monotonic() + 60
        while process.poll() is None and time.monotonic() < deadline:
            if os.path.exists(self.path(name)) and os.path.getsize(self.path(name)) > 0:
                return
            time.sleep(0.001)

    def test_an_input_shrunk_while_it_is_converted_fails_that_file_only(self):
        # Windows itself refuses to shrink a mapped local file; under wine
        # the POSIX side can, which stands for pages that cannot be read in.
        size = 256 << 20
        hit = 0
        for attempt in range(8):
            self.write("a-big.txt", b"")
            os.truncate(self.path("a-big.txt"), size)
            self.write("z-next.txt", b"z")
            process = subprocess.Popen(PREFIX + [PROGRAM, "*.txt"], cwd=self.dir,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE)
            if attempt % 2:
                self.wait_for_output(process, "a-big.rtf")
            time.sleep(0.01 * attempt)
            os.truncate(self.path("a-big.txt"), 4096)
            out, err = process.communicate(timeout=120)
            with self.subTest(attempt=attempt):
                self.assertIn(process.returncode, (0, 1), err)  # never ended by a signal or exception
                self.assertEqual(out, b"")
                self.assertEqual(self.read("z-next.txt"), b"z")
                self.assertEqual(self.read("z-next.rtf"), document(b"z"))
                if process.returncode == 1:
                    hit += 1
                    self.assert_lines(err, [(b"a-big.txt", b"the file shrank while it was read; "
                                                           b"the document is incomplete")])
                    # Every byte read is kept, and nothing read past the new end.
                    made = self.read("a-big.rtf")
                    self.assertTrue(made.startswith(START), made[:200])
                    body = made[len(START):]
                    self.assertEqual(body, b"\\'00" * (len(body) // 4))
                    self.assertGreaterEqual(len(body) // 4, 4096)
        print("\n  (the shrinking happened during %d of 8 conversions)" % hit, file=sys.stderr)

    @not_on_windows("no POSIX FIFOs")
    def test_a_fifo_document_gets_the_whole_document_or_fails_without_a_reader(self):
        text = bytes(range(256)) * 800 + b"\r\n"  # 200 KB, its document far more than a pipe holds
        self.write("piped.txt", text)
        os.mkfifo(self.path("piped.rtf"))
        received = []
        reader = threading.Thread(target=lambda: received.append(self.read("piped.rtf")))
        reader.start()
        result = self.run_program("piped.txt")
        reader.join(60)
        self.assertEqual(result, (0, b"", b"scrivel: piped.txt: " + NOTICES["binary"] + b"\n"))
        self.assertEqual(received, [document_of(text)])
        # With nobody reading, nothing is written into the void.
        self.write("unread.txt", b"u")
        os.mkfifo(self.path("unread.rtf"))
        code, out, err = self.run_program("unread.txt")
        self.assertEqual((code, out), (1, b""))
        self.assert_lines(err, [(b"unread.rtf", reason(errno.ENXIO, b"cannot write the document: "))])

    @not_on_windows("wine needs more address space than the limit leaves")
    def test_an_input_larger_than_the_address_space_converts(self):
        if "ASAN_OPTIONS" in os.environ:
            self.skipTest("AddressSanitizer reserves more address space than the limit")
        limit = 320 << 20
        line = b"a" * ((1 << 20) - 2) + b"\r\n"
        with open(self.path("big.txt"), "wb") as f:
            for _ in range(384):  # 384 MiB
                f.write(line)
        def limited():
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        result = subprocess.run(PREFIX + [PROGRAM, "big.txt"], cwd=self.dir, preexec_fn=limited,
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""))
        size = os.path.getsize(self.path("big.rtf"))
        self.assertEqual(size, len(START) + 384 * (len(line) - 2 + len(PAR)) + len(TRAILER))
        with open(self.path("big.rtf"), "rb") as f:
            self.assertEqual(f.read(len(START) + 4), START + b"aaaa")
            f.seek(size - 2 * len(TRAILER))
            self.assertEqual(f.read(), b"a" * (len(TRAILER) - len(PAR)) + PAR + TRAILER)

    @not_on_windows("no POSIX signals")
    def test_a_bus_error_sent_by_another_program_ends_the_run_as_it_would_any_program(self):
        self.write("big.txt", b"")
        os.truncate(self.path("big.txt"), 256 << 20)
        process = subprocess.Popen(PREFIX + [PROGRAM, "big.txt"], cwd=self.dir,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        self.wait_for_output(process, "big.rtf")
        process.send_signal(signal.SIGBUS)
        out, err = process.communicate(timeout=120)
        self.assertEqual(process.returncode, -signal.SIGBUS, err)
        self.assertEqual((out, err), (b"", b""))


def main():
    global PROGRAM, PREFIX, WINDOWS
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", default=os.environ.get("SCRIVEL_TEST_PROGRAM"))
    parser.add_argument("--prefix", default=os.environ.get("SCRIVEL_TEST_PREFIX", ""))
    parser.add_argument("--windows", action="store_true")
    args, rest = parser.parse_known_args()
    if not args.program:
        parser.error("--program is required")
    PROGRAM = os.path.abspath(args.program)
    PREFIX = shlex.split(args.prefix)
    WINDOWS = args.windows or PROGRAM.lower().endswith(".exe")
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
