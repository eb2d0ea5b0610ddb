#!/usr/bin/env python3
"""End-to-end cases of the command line: the usage screen, what a pattern
finds, runs over many files, and names (control bytes, bytes that are not
UTF-8, long paths, names Windows once normalised, Cyrillic names and names
outside any code page).

    command_line_test.py --program PATH [--prefix 'wine'] [--windows] [unittest args]

(scrivel_e2e.py tells the options.)
"""
import errno
import os
import re
import shlex
import subprocess
import tempfile

from expected import PAR
from scrivel_e2e import MINE, PREFIX, PROGRAM, WINDOWS, Case, document, main, not_on_windows, usage, windows_only


# How long a path may be on POSIX. Windows holds to no such limit: the
# long form reaches paths of any length.
def longest_path():
    return os.pathconf("/", "PC_PATH_MAX") - 1

RUSSIAN = {"LANG": "ru_RU.UTF-8", "LC_ALL": "ru_RU.UTF-8"}
WESTERN = {"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}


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

    def test_a_file_that_is_its_own_output_is_left_alone(self):
        self.write("notes.rtf", b"{\\rtf1 my own document}")
        before = self.snapshot()
        self.assertEqual(self.run_program("*.rtf"), (0, b"", b""))
        self.assert_only_added(before, {})

    def test_ten_thousand_files_in_one_run(self):
        # Under wine every new name is looked up without regard to case by
        # reading the whole directory, which makes 10 000 files take minutes.
        count = 1000 if WINDOWS else 10000
        for n in range(count):
            self.write("f%05d.txt" % n, b"%d\r\n" % n)
        self.assertEqual(self.run_program("*.txt"), (0, b"", b""))
        for n in range(count):
            self.assertEqual(self.read("f%05d.rtf" % n), document(b" %d" % n + PAR), n)


class Patterns(Case):
    """What a pattern finds, and what it passes over or refuses."""

    @not_on_windows("names are not case-sensitive there")
    def test_matching_is_case_sensitive(self):
        self.write("notes.TXT", b"n")
        before = self.snapshot()
        self.assertEqual(self.run_program("*.txt"), (0, b"", b""))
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

    @not_on_windows("no limit of a path's length there")
    def test_a_pattern_too_long_is_refused_naming_it(self):
        pattern = "p" * longest_path() + "*"
        self.check_failure(pattern, [(pattern.encode(), b"pattern longer than %d bytes, not searched"
                                      % longest_path())], {})


class Names(Case):
    def test_control_bytes_in_a_name_are_shown_as_question_marks_on_one_line(self):
        # Names that would forge a line, colour the terminal and ring its bell.
        names = [b"a\nscrivel: b.txt: fine.txt", b"\x1b[31mred\x07.txt", b"tab\tand\rreturn.txt",
                 b"csi\xc2\x9b31m.txt"]  # U+009B, the escape's start in one character
        for name in names:
            with open(os.path.join(self.dir.encode(), name), "wb"):
                pass
        self.write("plain.txt", b"p")
        code, out, err = self.run_program("*.txt")
        self.assertEqual((code, out), (1, b""))
        # One line a failure: Windows has no such names and wine refuses them.
        self.assert_lines(err, [(re.sub(rb"[\x00-\x1f\x7f]|\xc2[\x80-\x9f]", b"?", name),
                                 None if WINDOWS else b"the file is empty; so is its document")
                                for name in names])
        self.assertEqual(self.read("plain.rtf"), document(b"p"))

    def test_a_name_ending_in_a_dot_gives_the_same_base_name(self):
        self.write("notes.", b"n")
        self.assertEqual(self.run_program("notes."), (0, b"", b""))
        self.assertEqual(self.read("notes.rtf"), document(b"n"))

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

    @not_on_windows("no limit of a path's length there")
    def test_paths_that_would_not_fit_are_refused_and_the_run_goes_on(self):
        limit = longest_path()
        sub = self.deep_directory(limit - 200)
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

    def test_a_path_of_more_bytes_than_windows_once_allowed_is_converted(self):
        # 130 Cyrillic letters: 260 bytes of UTF-8 in the directory part alone.
        sub = "Документы" * 7 + "/" + "Переписка" * 7 + "/"
        os.makedirs(self.path(sub))
        self.write(sub + "письмо.txt", b"text")
        before = self.snapshot()
        self.assertEqual(self.run_program(sub + "*.txt"), (0, b"", b""))
        self.assert_only_added(before, {sub + "письмо.rtf": document(b"text")})

    def test_a_file_300_characters_deep_converts_by_a_relative_and_an_absolute_pattern(self):
        # Past the 259 characters Windows once allowed a path, in its
        # pattern too, in three scripts.
        sub = "Переписка" * 13 + "/" + "letters" * 17 + "/" + "Ωμέγα" * 10 + "/"
        os.makedirs(self.path(sub))
        self.write(sub + "письмо номер 1.txt", b"deep")
        self.assertGreaterEqual(len(sub + "письмо номер 1.txt"), 300)
        absolute = os.path.join(self.dir, sub, "*.txt")
        patterns = [(sub + "*.txt", None), (absolute, tempfile.gettempdir())]
        if WINDOWS:
            patterns.append(("Z:" + absolute.replace("/", "\\"), tempfile.gettempdir()))
        for pattern, cwd in patterns:
            with self.subTest(pattern=pattern):
                before = self.snapshot()
                self.assertEqual(self.run_program(pattern, cwd=cwd), (0, b"", b""))
                self.assert_only_added(before, {sub + "письмо номер 1.rtf": document(b"deep")})
                os.remove(self.path(sub + "письмо номер 1.rtf"))

    def test_names_ending_in_a_dot_or_a_blank_and_names_of_devices_are_the_files_they_name(self):
        # Windows' own calls once took notes.txt. for notes.txt, lonely. for
        # lonely and con.txt for the console; wine shows these Linux files
        # by their names, as Windows shows such files on NTFS.
        texts = {"notes.txt": b"plain", "notes.txt.": b"dotted", "lonely.": b"lonely", "blank ": b"blank",
                 "con.txt": b"con", "nul.txt": b"nul", "aux.txt": b"aux", "com1.txt": b"com1",
                 "prn.txt": b"prn", "lpt1.txt": b"lpt1"}
        documents = {"notes.txt": "notes.rtf", "notes.txt.": "notes.txt.rtf", "lonely.": "lonely.rtf",
                     "blank ": "blank .rtf"}
        for name, text in texts.items():
            self.write(name, text)
        for pattern, names in [("*", list(texts)), ("notes.txt.", ["notes.txt."]), ("lonely.", ["lonely."]),
                               ("con.txt", ["con.txt"]), ("nul.*", ["nul.txt"])]:
            with self.subTest(pattern=pattern):
                before = self.snapshot()
                self.assertEqual(self.run_program(pattern), (0, b"", b""))
                added = {documents.get(name, name[:-4] + ".rtf"): document(texts[name]) for name in names}
                self.assert_only_added(before, added)
                for made in added:
                    os.remove(self.path(made))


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


class Languages(Case):
    """Every line in the language the user reads, whole: Russian where the
    locale says ru (LC_ALL over LC_MESSAGES over LANG; under wine, the
    user interface language that locale gives), the system's own texts in
    it too; English otherwise. The usage screen stays as it is."""

    RUSSIAN = {"LC_ALL": "", "LANG": "ru_RU.UTF-8"}
    ENGLISH = [{"LC_ALL": "C.UTF-8"}, {"LC_ALL": "", "LANG": "ru_RU.UTF-8", "LC_MESSAGES": "C"}] + (
        # Russian messages in a character set without Cyrillic: the system's text in English too.
        [] if WINDOWS else [{"LC_ALL": "", "LANG": "ru_RU.UTF-8", "LC_CTYPE": "C"},
                            {"LC_ALL": "", "LANG": "C", "LC_MESSAGES": "ru_RU.UTF-8"}])

    def lines(self, env):
        """The run's lines over a document that is not scrivel's, an empty
        text, a UTF-8 one and a directory at a document's name, each as
        (name, sentence), decoded as the console would show them."""
        self.dir = tempfile.mkdtemp(prefix="scrivel-e2e-", dir=self.dir)
        self.write("mine.txt", b"text")
        self.write("mine.rtf", MINE)
        self.write("empty.txt", b"")
        self.write("utf8.txt", "Ёлка".encode("utf-8"))
        self.write("dir.txt", b"x")
        os.mkdir(self.path("dir.rtf"))
        code, out, err = self.run_program("*.txt", env=env)
        self.assertEqual((code, out), (1, b""))
        text = err.decode("cp1251" if WINDOWS else "utf-8").replace("\r\n", "\n")
        lines = {}
        for line in text.splitlines():
            match = re.match(r"^scrivel: ([^:]+): (.*)$", line)
            self.assertIsNotNone(match, line)
            lines[match.group(1)] = match.group(2)
        self.assertEqual(sorted(lines), ["dir.rtf", "empty.txt", "mine.rtf", "utf8.txt"], text)
        return lines

    def test_in_a_russian_locale_every_line_is_russian(self):
        lines = self.lines(self.RUSSIAN)
        self.assertEqual(lines["mine.rtf"],
                         "не заменён: это не документ, созданный scrivel; поэтому mine.txt не преобразован")
        self.assertEqual(lines["empty.txt"], "файл пуст, и его документ пуст")
        self.assertEqual(lines["utf8.txt"], "текст в UTF-8, а не в Windows-1251; всё же преобразован как Windows-1251")
        written = "не удалось записать документ: "
        self.assertTrue(lines["dir.rtf"].startswith(written), lines["dir.rtf"])
        system = lines["dir.rtf"][len(written):]  # the system's own text, in Russian too
        self.assertRegex(system, "^[А-Яа-яЁё][А-Яа-яЁё ,.-]*$")

    def test_otherwise_every_line_is_english(self):
        for env in self.ENGLISH:
            with self.subTest(env=env):
                lines = self.lines(env)
                self.assertEqual(lines["mine.rtf"],
                                 "not replaced: not a document made by scrivel, so mine.txt is not converted")
                self.assertEqual(lines["empty.txt"], "the file is empty; so is its document")
                self.assertEqual(lines["utf8.txt"],
                                 "UTF-8 text, not Windows-1251; converted as Windows-1251 all the same")
                self.assertRegex(lines["dir.rtf"], "^cannot write the document: [A-Za-z][A-Za-z ,.-]*$")
                if not WINDOWS:  # not a Russian one written in Latin letters
                    self.assertEqual(lines["dir.rtf"], "cannot write the document: " + os.strerror(errno.EISDIR))

    def test_the_usage_screen_is_the_same_in_every_language(self):
        for env in [self.RUSSIAN] + self.ENGLISH:
            with self.subTest(env=env):
                self.assertEqual(self.run_program("/?", env=env), (0, usage(), b""))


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

    def test_names_outside_the_code_page_convert_under_their_own_names(self):
        # Code page 1251 holds Ё but neither ő nor ü, Greek nor Japanese;
        # 1252 holds ő's neighbours but no Cyrillic letter. Each name's own
        # text shows that its document is its own, never a best fit's.
        names = ["őrület.txt", "Ωμέγα.txt", "日本語.txt", "Ёлка.txt", "orulet.txt"]
        text = {name: b"name " + name.encode("utf-8").hex().encode() for name in names}
        for name in names:
            self.write(name, text[name])
        for locale in (RUSSIAN, WESTERN):
            with self.subTest(locale=locale["LANG"]):
                before = self.snapshot()
                self.assertEqual(self.run_program("*.txt", env=locale), (0, b"", b""))
                added = {name[:-4] + ".rtf": document(text[name]) for name in names}
                self.assert_only_added(before, added)
                for made in added:
                    os.remove(self.path(made))

    def test_a_name_typed_or_dropped_is_the_file_converted_never_one_of_its_best_fit(self):
        # A Windows program that took its arguments in the ANSI code page
        # got résumé.txt as resume.txt (1251 has no é), ő.txt as o.txt and
        # αβγ.txt as abc.txt, or '?' for a letter, which is a wildcard.
        os.mkdir(self.path("My Texts"))
        dropped = os.path.join(self.dir, "My Texts", "résumé.txt")
        if WINDOWS:  # as Explorer passes a file dropped on the program
            dropped = "Z:" + dropped.replace("/", "\\")
        for typed, name, beside in [("résumé.txt", "résumé.txt", "resume.txt"), ("ő.txt", "ő.txt", "o.txt"),
                                    ("αβγ.txt", "αβγ.txt", "abc.txt"),
                                    (dropped, "My Texts/résumé.txt", "My Texts/resume.txt")]:
            with self.subTest(typed=typed):
                self.write(beside, b"best fit")
                self.write(name, b"typed")
                before = self.snapshot()
                self.assertEqual(self.run_program(typed, env=RUSSIAN), (0, b"", b""))
                self.assert_only_added(before, {name[:-4] + ".rtf": document(b"typed")})
                for made in (name[:-4] + ".rtf", name, beside):
                    os.remove(self.path(made))

    @windows_only("a Windows console shows text in a code page of its own")
    def test_a_console_shows_names_and_system_texts_as_they_are(self):
        self.write("пусто.txt", b"")  # the program's own words about a Cyrillic name
        self.write("Ωμέγα.txt", b"")  # and about one outside the code page
        self.write("заметки.txt", b"x")
        os.mkdir(self.path("заметки.rtf"))  # the system's Russian text
        empty = "файл пуст, и его документ пуст".encode("cp1251")
        # Redirected to a pipe, the lines are the ANSI code page's bytes,
        # with '?' for a letter it lacks, and in Russian, the program's
        # words and the system's text alike.
        code, out, err = self.run_program("*.txt", env=RUSSIAN)
        self.assertEqual((code, out), (1, b""))
        self.assert_lines(err, [("пусто.txt".encode("cp1251"), empty), (b"?????.txt", empty),
                                ("заметки.rtf".encode("cp1251"), None)])
        written = "не удалось записать документ: ".encode("cp1251")
        system_text = err.split(written)[1].split(b"\r\n")[0]
        self.assertRegex(system_text.decode("cp1251"), "^[А-яЁё ]+$")  # Russian, in 1251
        # On a console (here a terminal wine gives one for), the same lines
        # in Unicode, which the terminal gets as UTF-8, every name as it is.
        command = shlex.join(PREFIX + [PROGRAM, "*.txt"])
        screen = subprocess.run(["script", "-qec", command, "/dev/null"], cwd=self.dir,
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=120,
                                env=dict(os.environ, **RUSSIAN)).stdout
        for line in err.split(b"\r\n")[:-1]:
            shown = line.decode("cp1251").replace("?????.txt", "Ωμέγα.txt")
            self.assertIn(shown.encode("utf-8"), screen)
        self.assertNotIn(b"?????", screen)

if __name__ == "__main__":
    main()
