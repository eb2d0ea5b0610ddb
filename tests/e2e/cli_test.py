#!/usr/bin/env python3
"""End-to-end tests: runs the built program in fresh temporary directories.

    cli_test.py --program PATH [--prefix 'wine'] [--windows] [unittest args]

--prefix is a command put in front of the program (split like a shell
would); --windows marks a Windows build, for the few cases where Windows
itself behaves otherwise (no names ending in a dot, no case-sensitive names,
CR LF line ends on the console, no POSIX special files).
"""
import argparse
import errno
import os
import shlex
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import time
import unittest

from expected import HEADER, PAR, TRAILER

PROGRAM = None
PREFIX = []
WINDOWS = False


# A document of the user's own, which no failed conversion may touch.
MINE = b"{\\rtf1 my own document}"


def document(body):
    return HEADER + body + TRAILER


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

    def run_program(self, *args, cwd=None, as_user=(), env=None):
        program = PROGRAM
        if as_user:
            # The build may sit where the other user cannot reach: run a copy.
            place = tempfile.mkdtemp(prefix="scrivel-program-")
            self.addCleanup(shutil.rmtree, place, True)
            os.chmod(place, 0o755)
            program = shutil.copy(PROGRAM, place)
        result = subprocess.run(list(as_user) + PREFIX + [program] + list(args), cwd=cwd or self.dir,
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=120,
                                env=dict(os.environ, **env) if env else None)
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

    def assert_system_message(self, stderr, count=1):
        """`count` messages of the error-line form: a text, ': ', a description."""
        self.assertTrue(stderr.endswith(console(b"\n")), stderr)
        self.assertEqual(stderr.count(b": "), count, stderr)
        # Nothing the program does changes errno, so every line ends alike.
        tails = {line.rsplit(b": ", 1)[1] for line in stderr.split(console(b"\n")) if b": " in line}
        self.assertEqual(len(tails), 1, stderr)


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
        self.write("notes.rtf", b"an older and much longer document" * 100)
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
        self.assertEqual(self.run_program("*.txt"), (0, b"", b""))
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
        self.assertEqual(self.run_program("all.txt"), (0, b"", b""))
        produced = self.read("all.rtf")
        self.assertTrue(produced.startswith(HEADER))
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

    def test_an_empty_input_gives_an_empty_document_and_one_message(self):
        self.write("empty.txt", b"")
        self.write("empty.rtf", b"{\\rtf1 an older document}")
        self.write("full.txt", b"f")
        before = self.snapshot()
        code, out, err = self.run_program("*.txt")
        self.assertEqual((code, out), (1, b""))
        self.assert_system_message(err)
        self.assert_only_added(before, {"empty.rtf": b"", "full.rtf": document(b"f")})

    def test_an_output_that_cannot_be_created_is_reported_and_the_run_goes_on(self):
        self.write("a.txt", b"a")
        os.mkdir(self.path("a.rtf"))
        self.write("b.txt", b"b")
        before = self.snapshot()
        code, out, err = self.run_program("*.txt")
        self.assertEqual((code, out), (1, b""))
        self.assertTrue(err.startswith(console(b"\x07\nOpen Output File Error !\n: ")), err)
        self.assert_system_message(err)
        self.assert_only_added(before, {"b.rtf": document(b"b")})

    @not_on_windows("no POSIX links")
    def test_a_vanished_input_is_reported_and_its_document_left_alone(self):
        os.symlink("gone.dat", self.path("dangling.txt"))
        self.write("dangling.rtf", MINE)
        os.symlink("gone.dat", self.path("fresh.txt"))
        before = self.snapshot()
        code, out, err = self.run_program("*.txt")
        self.assertEqual((code, out), (1, b""))
        self.assert_system_message(err, 2)
        self.assert_only_added(before, {})  # nor fresh.rtf, nor gone.dat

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
        before = self.snapshot()
        code, out, err = self.run_program("*.txt")
        self.assertEqual((code, out), (1, b""))
        self.assert_system_message(err, 4)
        self.assert_only_added(before, {"d-plain.rtf": document(b"d")})

    @not_on_windows("no /dev/full")
    def test_a_failed_write_ends_that_document_with_one_message(self):
        self.write("a.txt", b"a" * 100000)
        os.symlink("/dev/full", self.path("a.rtf"))
        self.write("b.txt", b"b")
        before = self.snapshot()
        code, out, err = self.run_program("*.txt")
        self.assertEqual((code, out), (1, b""))
        self.assert_system_message(err)
        self.assert_only_added(before, {"b.rtf": document(b"b")})

    def test_a_pattern_too_long_is_refused_naming_it(self):
        pattern = "p" * 260 + "*"
        before = self.snapshot()
        code, out, err = self.run_program(pattern)
        self.assertEqual((code, out), (1, b""))
        self.assertEqual(err.count(console(b"\n")), 1)
        self.assertIn(pattern.encode(), err)
        self.assert_only_added(before, {})

    def test_paths_that_would_not_fit_are_refused_and_the_run_goes_on(self):
        sub = "d" * 100
        os.mkdir(self.path(sub))
        long_input = "i" * 160 + ".txt"  # sub/long_input: 265 bytes
        no_room = "o" * 156              # sub/no_room: 257 bytes, its output 261
        self.write(os.path.join(sub, long_input), b"x")
        self.write(os.path.join(sub, no_room), b"x")
        self.write(os.path.join(sub, "short.txt"), b"s")
        before = self.snapshot()
        code, out, err = self.run_program(sub + "/*")
        self.assertEqual((code, out), (1, b""))
        self.assertEqual(err.count(console(b"\n")), 2, err)
        self.assertIn(long_input.encode(), err)
        self.assertIn(no_room.encode(), err)
        self.assert_only_added(before, {os.path.join(sub, "short.rtf"): document(b"s")})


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
    def test_in_a_western_locale_a_name_the_code_page_cannot_hold_is_an_invalid_name(self):
        # The search hands out such a name with '?' for each letter it cannot
        # hold, which no file has and no file may have.
        self.write_names()
        self.write("заметки.rtf", MINE)
        before = self.snapshot()
        western = {"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}
        code, out, err = self.run_program("*.txt", env=western)
        self.assertEqual((code, out), (1, b""))
        self.assertEqual(err.count(b"Invalid name."), 3, err)
        self.assert_system_message(err, 3)
        self.assert_only_added(before, {"plain.rtf": document(b"p")})


def unprivileged():
    """A command prefix that drops root, since root may read and write anything."""
    if os.geteuid() != 0:
        return []
    return ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]


class Faults(Case):
    @not_on_windows("POSIX permissions")
    def test_an_output_directory_the_user_may_not_write(self):
        self.write("a.txt", b"a")
        self.write("b.txt", b"b")
        os.chmod(self.dir, 0o555)
        self.addCleanup(os.chmod, self.dir, 0o700)
        before = self.snapshot()
        code, out, err = self.run_program("*.txt", as_user=unprivileged())
        self.assertEqual((code, out), (1, b""))
        self.assertEqual(err.count(b"\x07\nOpen Output File Error !\n: "), 2, err)
        self.assert_only_added(before, {})

    @not_on_windows("POSIX permissions")
    def test_an_input_the_user_may_not_read_leaves_its_document_alone(self):
        self.write("a-secret.txt", b"secret")
        os.chmod(self.path("a-secret.txt"), 0)
        self.write("a-secret.rtf", MINE)
        os.chmod(self.path("a-secret.rtf"), 0o666)
        self.write("b-plain.txt", b"plain")
        os.chmod(self.dir, 0o777)
        before = self.snapshot()
        code, out, err = self.run_program("*.txt", as_user=unprivileged())
        self.assertEqual((code, out), (1, b""))
        self.assert_system_message(err)
        self.assert_only_added(before, {"b-plain.rtf": document(b"plain")})

    @not_on_windows("POSIX permissions")
    def test_a_directory_the_user_may_not_list_is_a_failure(self):
        os.mkdir(self.path("locked"))
        self.write("locked/a.txt", b"a")
        os.chmod(self.path("locked"), 0o311)  # may enter, may not list
        self.addCleanup(os.chmod, self.path("locked"), 0o755)
        os.chmod(self.dir, 0o755)
        before = self.snapshot()
        code, out, err = self.run_program("locked/*.txt", as_user=unprivileged())
        self.assertEqual((code, out), (1, b""))
        self.assertTrue(err.startswith(console(os.strerror(errno.EACCES).encode())), err)
        self.assert_system_message(err)
        self.assert_only_added(before, {})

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
                blank = b" " if name.startswith(b" ") else b""  # ends the header's \fs20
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
                    self.assert_system_message(err)
        print("\n  (the shrinking happened during %d of 8 conversions)" % hit, file=sys.stderr)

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
