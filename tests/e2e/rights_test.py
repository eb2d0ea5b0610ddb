#!/usr/bin/env python3
"""End-to-end cases of rights and other users (POSIX): who may read a
document, runs without the rights they need, and what other users leave in
a shared directory: links, FIFOs, documents of theirs, ACLs.

    rights_test.py --program PATH [--prefix 'wine'] [--windows] [unittest args]

(scrivel_e2e.py tells the options.)
"""
import errno
import os
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import unittest

from scrivel_e2e import MINE, WINDOWS, Case, document, main, not_on_windows, reason


def unprivileged():
    """A command prefix that drops root, since root may read and write anything."""
    if os.geteuid() != 0:
        return []
    return ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]


class Rights(Case):
    """A document's permissions, and runs by a user without the rights
    they need."""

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
        pipe_line = b"not written: a pipe of another user, who may not read the text"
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

            # Where alice cannot give the document the text's group, its
            # group gets no permissions, and the system then looks past the
            # ACL: whoever it refuses would read as others.
            for named in ("user", "group"):
                with self.subTest(kind=kind, what="a text of a group alice is not in whose ACL refuses a " + named):
                    d = self.shared(kind)
                    memo, rtf = os.path.join(d, "memo.txt"), os.path.join(d, "memo.rtf")
                    self.make(memo, b"not for mallory", alice, 0o644, group=self.outsiders)
                    refused = (0x02, 0, mallory.pw_uid) if named == "user" else (0x08, 0, mallory.pw_gid)
                    try:
                        os.setxattr(memo, "system.posix_acl_access",
                                    stored_acl(sorted([(0x01, 6, 0xFFFFFFFF), refused, (0x04, 4, 0xFFFFFFFF),
                                                       (0x10, 4, 0xFFFFFFFF), (0x20, 4, 0xFFFFFFFF)])))
                    except OSError as e:
                        self.skipTest("no ACLs here: %s" % e)
                    self.assertNotEqual(subprocess.run(as_user(mallory) + ["cat", memo], capture_output=True).returncode, 0)
                    self.assert_run(self.convert(d, alice), 0, [])
                    self.assertEqual(self.read(rtf), document(b"not for mallory"))
                    reader = subprocess.run(as_user(mallory) + ["cat", rtf], capture_output=True)
                    self.assertNotEqual(reader.returncode, 0)
                    self.assertEqual(os.stat(rtf).st_mode & 0o007, 0)

            with self.subTest(kind=kind, what="a document of the user a text's ACL refuses, with that ACL"):
                d = self.shared(kind)
                memo, rtf = os.path.join(d, "memo.txt"), os.path.join(d, "memo.rtf")
                self.make(memo, b"not for mallory", alice, 0o664, group=self.team)
                self.make(rtf, document(b"mallory's old one"), mallory, 0o664, group=self.team)
                for path in (memo, rtf):  # the team may write both
                    os.setxattr(path, "system.posix_acl_access", access_acl_refusing(mallory.pw_uid, 6))
                # Hers to read, and the ACL refuses her the text: left as it was.
                self.assert_run(self.convert(d, alice), 1, [
                    (b"memo.rtf", b"not replaced, others could read the text: Operation not permitted, "
                                  b"so memo.txt is not converted")])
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

    def can_read(self, user, path):
        return subprocess.run(as_user(user) + ["cat", path], capture_output=True).returncode == 0

    def test_a_text_its_group_may_not_read_never_reaches_that_group(self):
        """A text of 0604 refuses its group what others are given: mallory,
        in the team, may not read alice's text of the team, so he may not
        read its document either, new, over an earlier one, or through his
        own pipe."""
        alice, mallory = self.alice, self.mallory
        text = b"not for the team"
        for kind in ("group", "sticky"):
            with self.subTest(kind=kind, what="a new document"):
                d = self.shared(kind)
                memo, rtf = os.path.join(d, "memo.txt"), os.path.join(d, "memo.rtf")
                self.make(memo, text, alice, 0o604, group=self.team)
                self.assertFalse(self.can_read(mallory, memo))
                self.assert_run(self.convert(d, alice), 0, [])
                self.assertEqual(self.read(rtf), document(text))
                self.assertFalse(self.can_read(mallory, rtf))
                made = os.stat(rtf)
                self.assertEqual((made.st_gid, stat.S_IMODE(made.st_mode)), (self.team, 0o604))
                # And again, over its own document.
                self.assert_run(self.convert(d, alice), 0, [])
                self.assertFalse(self.can_read(mallory, rtf))

            with self.subTest(kind=kind, what="an earlier document of alice's own group"):
                d = self.shared(kind)
                memo, rtf = os.path.join(d, "memo.txt"), os.path.join(d, "memo.rtf")
                self.make(memo, text, alice, 0o604, group=self.team)
                self.make(rtf, document(b"earlier"), alice, 0o604)  # her own group: mallory reads it as others
                self.assert_run(self.convert(d, alice), 0, [])
                self.assertEqual(self.read(rtf), document(text))
                self.assertFalse(self.can_read(mallory, rtf))
                self.assertEqual(sorted(os.listdir(d)), ["memo.rtf", "memo.txt"])

            with self.subTest(kind=kind, what="his own pipe"):
                d = self.shared(kind)
                self.make(os.path.join(d, "memo.txt"), text, alice, 0o604, group=self.team)
                self.fifo(os.path.join(d, "memo.rtf"), mallory)
                reader = FifoReader(self, os.path.join(d, "memo.rtf"), as_user(mallory))
                self.assert_run(self.convert(d, alice), 1, [
                    (b"memo.rtf", b"not written: a pipe of another user, who may not read the text"
                                  b", so memo.txt is not converted")])
                self.assertEqual(reader.received(), b"")

    def test_no_link_another_user_controls_is_followed_on_the_way(self):
        """Root's own link at a document's name, whose target goes through
        mallory's link to root's own private directory: the rule of the
        system's protected_symlinks, which a machine may have turned off,
        is scrivel's own on every name of the way."""
        mallory = self.mallory
        for kind in ("group", "sticky"):
            for absolute in (False, True):
                with self.subTest(kind=kind, absolute=absolute):
                    d = self.shared(kind)
                    vault = tempfile.mkdtemp(prefix="vault-", dir=self.private)
                    target = os.path.join(vault, "target.rtf")
                    self.make(target, document(b"root's own"), None, 0o600)
                    self.link(vault, os.path.join(d, "v"), mallory)
                    self.make(os.path.join(d, "x.txt"), b"mallory's words", mallory)
                    self.link(os.path.join(d, "v", "target.rtf") if absolute else "v/target.rtf",
                              os.path.join(d, "x.rtf"), None)
                    self.assert_run(self.convert(d), 1,
                                    [self.refused("x.rtf", b"a link made by another user", "x.txt")])
                    self.assertEqual(self.read(target), document(b"root's own"))

    def test_a_pattern_is_not_searched_through_another_users_link(self):
        """Root's pattern through mallory's link to a directory, in a shared
        directory: mallory would choose where root reads texts and writes
        documents. Root's own link there is followed."""
        mallory = self.mallory
        for kind in ("group", "sticky"):
            with self.subTest(kind=kind):
                d = self.shared(kind)
                vault = tempfile.mkdtemp(prefix="vault-", dir=self.private)
                self.make(os.path.join(vault, "plan.txt"), b"root's plan", None, 0o600)
                self.link(vault, os.path.join(d, "v"), mallory)
                for pattern in ("v/*.txt", os.path.join(d, "v", "*.txt")):
                    self.assert_run(self.convert(d, pattern=pattern), 1, [
                        (pattern[:-5].encode(), b"not searched: a link made by another user leads there")])
                self.assertEqual(os.listdir(vault), ["plan.txt"])
                self.link(vault, os.path.join(d, "mine"), None)
                self.assert_run(self.convert(d, pattern="mine/*.txt"), 0, [])
                self.assertEqual(self.read(os.path.join(vault, "plan.rtf")), document(b"root's plan"))

    def test_a_document_of_other_names_is_made_anew(self):
        """A hard link to root's private document planted at a document's
        name (where fs.protected_hardlinks is 0 another user may make one):
        the document is a new file, and the private one keeps its bytes."""
        mallory = self.mallory
        for kind in ("group", "sticky"):
            with self.subTest(kind=kind):
                d = self.shared(kind)
                private = os.path.join(self.private, "ledger.rtf")
                self.make(private, document(b"root's ledger"), None, 0o600)
                os.link(private, os.path.join(d, "x.rtf"))
                self.make(os.path.join(d, "x.txt"), b"mallory's words", mallory)
                self.assert_run(self.convert(d), 0, [])
                self.assertEqual(self.read(private), document(b"root's ledger"))
                self.assertEqual(self.read(os.path.join(d, "x.rtf")), document(b"mallory's words"))
                self.assertEqual(os.stat(os.path.join(d, "x.rtf")).st_nlink, 1)
                os.unlink(private)


if __name__ == "__main__":
    main()
