"""The harness of the end-to-end suite, which runs the built program in
fresh temporary directories. Its files beside this one, command_line_test.py,
documents_test.py, rights_test.py and faults_test.py, hold the cases of one
concern each and run on their own:

    command_line_test.py --program PATH [--prefix 'wine'] [--windows] [unittest args]

--prefix is a command put in front of the program (split like a shell
would); --windows marks a Windows build, for the few cases where Windows
itself behaves otherwise (no names ending in a dot, no case-sensitive names,
CR LF line ends on the console, no POSIX special files). The options are
read when this module is imported, so that the cases may name PROGRAM,
PREFIX and WINDOWS as they are.

Every program a case runs does so in the locale C.UTF-8, whatever the
caller's, since the lines the cases expect are English; a case that needs
another locale puts it in the environment it runs the program with.
"""
import argparse
import os
import shlex
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

from expected import START, TRAILER

PARSER = argparse.ArgumentParser()
PARSER.add_argument("--program", default=os.environ.get("SCRIVEL_TEST_PROGRAM"))
PARSER.add_argument("--prefix", default=os.environ.get("SCRIVEL_TEST_PREFIX", ""))
PARSER.add_argument("--windows", action="store_true")
_ARGS, UNITTEST_ARGS = PARSER.parse_known_args()
PROGRAM = os.path.abspath(_ARGS.program) if _ARGS.program else None
PREFIX = shlex.split(_ARGS.prefix)
WINDOWS = _ARGS.windows or bool(PROGRAM and PROGRAM.lower().endswith(".exe"))

# LC_ALL outweighs LANG and every LC_* the caller set, and LANGUAGE would
# still choose the messages' language: it goes.
os.environ["LC_ALL"] = "C.UTF-8"
os.environ.pop("LANGUAGE", None)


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

    def check_failure(self, pattern, lines, added, as_user=()):
        """The run fails with exactly these lines and makes only `added`."""
        before = self.snapshot()
        code, out, err = self.run_program(pattern, as_user=as_user)
        self.assertEqual((code, out), (1, b""), err)
        self.assert_lines(err, lines)
        self.assert_only_added(before, added)


def reason(code, before=b"", after=b""):
    """A line's reason with the system's text for an errno code: exactly
    that on POSIX, any text under wine (None)."""
    return None if WINDOWS else before + os.strerror(code).encode() + after


def main():
    """Runs the cases of the calling file (its __main__) with the unittest
    arguments left over."""
    if not PROGRAM:
        PARSER.error("--program is required")
    unittest.main(module="__main__", argv=[sys.argv[0]] + UNITTEST_ARGS, verbosity=2)
