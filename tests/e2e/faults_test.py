#!/usr/bin/env python3
"""End-to-end cases of faults: failures, special files, inputs shrunk while
they are read, runs stopped or killed, the size limit and a full disk.

    faults_test.py --program PATH [--prefix 'wine'] [--windows] [unittest args]

(scrivel_e2e.py tells the options.)
"""
import errno
import os
import random
import resource
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

from expected import NOTICES, PAR, START, TRAILER, document_of
from scrivel_e2e import MINE, PREFIX, PROGRAM, WINDOWS, Case, document, main, not_on_windows, reason


class Failures(Case):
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


class Faults(Case):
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


class CutOff(Case):
    """A re-run stopped at any moment, asked to (Ctrl-C, SIGTERM, SIGHUP) or
    killed outright, leaves every document as it was, whole and new, or
    plainly cut short: one that does not end with the trailer."""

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
                # Written: its size changed, or (over it in place, as on
                # Windows) the earlier trailer, overwritten first, is gone.
                deadline = time.monotonic() + 60
                while time.monotonic() < deadline and os.path.getsize(self.path("t00000.rtf")) in (0, len(old)):
                    with open(self.path("t00000.rtf"), "rb") as f:
                        f.seek(len(old) - len(TRAILER))
                        if f.read() not in (b"", old[-len(TRAILER):]):
                            break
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

    def wait_for_unnamed_file(self, process):
        """Until the new file made anew, which has no name yet, holds
        something (Linux shows it among the program's open files)."""
        fds = "/proc/%d/fd" % process.pid
        where = os.path.realpath(self.dir)
        deadline = time.monotonic() + 60
        while process.poll() is None and time.monotonic() < deadline:
            try:
                for fd in os.listdir(fds):
                    target = os.readlink(os.path.join(fds, fd))
                    if target.startswith(where) and target.endswith("(deleted)") and \
                            os.stat(os.path.join(fds, fd)).st_size > 0:
                        return
            except OSError:  # a descriptor closed meanwhile, or the run ended
                pass
            time.sleep(0.001)

    @not_on_windows("POSIX signals, and a new file without a name")
    def test_a_stopped_run_keeps_the_earlier_document_of_one_made_anew(self):
        """An earlier document with another name (a hard link) is not
        written over but made anew, and the new file takes its place only
        whole: stopped before that, the earlier document stays as it was,
        and nothing else is left behind."""
        _, old = self.documents(1, 4_000_000)
        letters = 17_500_000
        self.write("t00000.txt", b"\xe0\xe1" * letters)
        new = document(b"\\'e0\\'e1" * letters)
        for number in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=number):
                for name in ("t00000.rtf", "other.rtf"):
                    if os.path.exists(self.path(name)):
                        os.remove(self.path(name))
                self.write("t00000.rtf", old)
                os.link(self.path("t00000.rtf"), self.path("other.rtf"))
                earlier = os.stat(self.path("t00000.rtf")).st_ino
                process = subprocess.Popen(PREFIX + [PROGRAM, "*.txt"], cwd=self.dir,
                                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                           stderr=subprocess.PIPE)
                self.wait_for_unnamed_file(process)
                process.send_signal(number)
                out, err = process.communicate(timeout=120)
                self.assertEqual((process.returncode, out), (-number, b""))
                made = self.read("t00000.rtf")
                if os.stat(self.path("t00000.rtf")).st_ino == earlier:  # not done when the signal came
                    self.assert_lines(err, [(b"t00000.rtf", b"interrupted; the earlier document is kept")])
                    self.assertTrue(made == old, len(made))
                else:
                    self.assertEqual(err, b"")
                    self.assertTrue(made == new, len(made))
                self.assertTrue(self.read("other.rtf") == old)
                self.assertEqual(sorted(os.listdir(self.dir)), ["other.rtf", "t00000.rtf", "t00000.txt"])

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

    def test_a_killed_run_leaves_each_document_whole_or_plainly_cut_short(self):
        """kill -9 at moments drawn from a fixed seed, in re-runs over
        documents of 100 to 200 KiB whose new ones are as long as the
        earlier ones, and longer: of texts read whole and written in one
        go (Cyrillic, 4 bytes of document a letter), of texts written in
        pieces, and of private texts whose earlier documents others may
        read, which are made anew."""
        rng = random.Random(1251)
        kinds = [("one go, as long", b"\xe0\xe1\xe2\xe3\r\n", b"\xe4\xe5\xe6\xe7\r\n"),
                 ("one go, longer", b"\xe0\xe1\xe2\xe3\xe4\r\n", b"\xe4\xe5\xe6\xe7\r\n"),
                 ("pieces, as long", b"the newer text, a line\r\n", b"the OLDER text, a line\r\n"),
                 ("pieces, longer", b"the newer text, a longer line\r\n", b"the OLDER text, a line\r\n"),
                 ("made anew", b"\xe0\xe1\xe2\xe3\xe4\r\n", b"\xe4\xe5\xe6\xe7\r\n")]
        for kind, new_line, old_line in kinds:
            with self.subTest(kind=kind):
                self.dir = tempfile.mkdtemp(prefix="scrivel-e2e-", dir=self.dir)
                news, olds = {}, {}
                for n in range(60):
                    per_line = len(document_of(old_line * 2)) - len(document_of(old_line))
                    lines = rng.randrange(100 << 10, 200 << 10) // per_line
                    name = "t%03d" % n
                    self.write(name + ".txt", new_line * lines)
                    news[name] = document_of(new_line * lines)
                    olds[name] = document_of(old_line * lines)
                    if kind == "made anew" and not WINDOWS:
                        os.chmod(self.path(name + ".txt"), 0o600)
                for name in news:
                    self.assertTrue(100 << 10 <= len(olds[name]) <= 200 << 10, (kind, len(olds[name])))

                def restore():
                    for name, old in olds.items():
                        self.write(name + ".rtf", old)
                        os.chmod(self.path(name + ".rtf"), 0o644)
                restore()
                start = time.monotonic()
                self.assertEqual(self.run_program("*.txt")[0], 0)
                took = time.monotonic() - start
                for attempt in range(12):
                    restore()
                    process = subprocess.Popen(PREFIX + [PROGRAM, "*.txt"], cwd=self.dir,
                                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL)
                    time.sleep(rng.uniform(0, took))
                    process.kill()
                    process.wait(60)
                    for name in news:
                        made = self.read(name + ".rtf")
                        whole = made in (olds[name], news[name])
                        self.assertTrue(whole or not made.endswith(TRAILER),
                                        (kind, attempt, name, len(made), made[-40:]))
                        self.assertEqual(made[:len(START)], START[:len(made)], (kind, attempt, name))
                    # What else may be left: a new document whole under a
                    # temporary name, taken as no text by the next run.
                    for entry in os.listdir(self.dir):
                        if entry.endswith((".txt", ".rtf")):
                            continue
                        self.assertRegex(entry, r"^\.scrivel-[0-9a-f]{8}\.tmp$")
                        self.assertTrue(self.read(entry) in news.values(), (kind, attempt, entry))
                self.assertEqual(self.run_program("*")[0], 0)
                self.assertEqual(sorted(e for e in os.listdir(self.dir) if e.endswith(".rtf")),
                                 sorted(name + ".rtf" for name in news))

    def test_a_temporary_file_left_behind_is_no_text(self):
        self.write(".scrivel-0123abcd.tmp", b"left by a run cut off")
        self.write(".scrivel-notmine.tmp", b"a text")
        self.assertEqual(self.run_program("*"), (0, b"", b""))
        self.assertEqual(sorted(os.listdir(self.dir)),
                         [".scrivel-0123abcd.tmp", ".scrivel-notmine.rtf", ".scrivel-notmine.tmp"])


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


class FullExt4Disk(Case):
    """A nearly full ext4 disk, of an image the test makes and mounts (as
    root): ext4 keeps clusters back that even root may not use, though
    statvfs counts them free to root. A run as root must keep an earlier
    document whole and make no new one in part."""

    def setUp(self):
        super().setUp()
        if WINDOWS or os.geteuid() != 0 or not shutil.which("mkfs.ext4"):
            self.skipTest("mounting an ext4 image takes root and mkfs.ext4")
        image, self.disk = self.path("ext4.img"), self.path("disk")
        os.mkdir(self.disk)
        with open(image, "wb") as f:
            f.truncate(8 << 20)
        made = subprocess.run(["mkfs.ext4", "-q", "-F", image], capture_output=True)
        mounted = made.returncode == 0 and subprocess.run(["mount", "-o", "loop", image, self.disk],
                                                          capture_output=True).returncode == 0
        if not mounted:
            self.skipTest("cannot mount an ext4 image here")
        self.addCleanup(subprocess.run, ["umount", "-l", self.disk])

    def test_a_full_disk_keeps_an_earlier_document_whole_for_root_too(self):
        rng = random.Random(8)
        words = ["\u0451\u043b\u043a\u0430", "\u0441\u0442\u043e\u0438\u0442", "\u0432", "word"]
        text = " ".join(rng.choice(words) for _ in range(9000)).encode("cp1251")
        with open(os.path.join(self.disk, "t.txt"), "wb") as f:
            f.write(text)
        for n in range(6):  # new ones, read whole and in pieces
            with open(os.path.join(self.disk, "n%d.txt" % n), "wb") as f:
                f.write(text[:30000 + 20000 * n])
        self.assertEqual(self.run_program(os.path.join(self.disk, "t.txt")), (0, b"", b""))
        earlier = os.path.join(self.disk, "t.rtf")
        with open(earlier, "rb") as f:
            kept = f.read()
        with open(os.path.join(self.disk, "t.txt"), "ab") as f:
            f.write(text)  # a longer document now
        with open(os.path.join(self.disk, "filler"), "wb") as f:  # as root may, to the last block
            try:
                while True:
                    f.write(b"\0" * 4096)
                    f.flush()
            except OSError:
                pass
        room = os.statvfs(self.disk)
        self.assertGreater(room.f_bfree * room.f_frsize, 100000, "ext4 kept nothing back")
        code, out, err = self.run_program(os.path.join(self.disk, "*.txt"))
        self.assertEqual((code, out), (1, b""))
        self.assertIn(b"t.rtf: " + os.strerror(errno.ENOSPC).encode() + b"; the earlier document is kept", err)
        with open(earlier, "rb") as f:
            self.assertEqual(f.read(), kept)
        made = sorted(name for name in os.listdir(self.disk) if name.startswith("n") and name.endswith(".rtf"))
        for name in made:  # none in part
            with open(os.path.join(self.disk, name), "rb") as f:
                self.assertEqual(f.read(), document_of(text[:30000 + 20000 * int(name[1])]), name)


if __name__ == "__main__":
    main()
