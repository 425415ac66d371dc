"""Directories the walk cannot read: the figures leave them out as the walk defines it,
and after the report one line on standard error says how many there were and which came
first in the walk's order, with the system's reason. Permissions do not stop root, so
as root the program runs as the user nobody."""

import os
import pwd
import resource
import shutil
import signal
import subprocess
import tempfile
import unittest

from walk_reference import BINARY, parse_report, run_zemrath

DENIED = b"Permission denied"


def note(count, first_path, reason):
    """The line that ends a run whose walk met unreadable directories."""
    noun = b"directory" if count == 1 else b"directories"
    return b"zemrath: %d %s could not be read (first: %s: %s)\n" % (count, noun, first_path,
                                                                     reason)


class UnreadableDirectories(unittest.TestCase):
    def setUp(self):
        self.user = None
        if os.geteuid() == 0:
            try:
                self.user = pwd.getpwnam("nobody").pw_uid
            except KeyError:
                self.skipTest("running as root and there is no user nobody to walk as")

    def fresh_root(self):
        self.root = os.fsencode(os.path.realpath(tempfile.mkdtemp(prefix="zemrath-unread-")))
        os.chmod(self.root, 0o755)
        self.addCleanup(shutil.rmtree, self.root)

    def make(self, directory, mode=None, file_size=None):
        path = os.path.join(self.root, directory)
        os.makedirs(path, exist_ok=True)
        if file_size is not None:
            with open(os.path.join(path, b"data"), "wb") as written:
                written.write(b"u" * file_size)
        if mode is not None:
            # Made unreadable last, opened up again before the tree is removed.
            self.addCleanup(os.chmod, path, 0o755)
            os.chmod(path, mode)

    def walk(self, threads):
        return run_zemrath(["t:", "/s"], {"T": self.root}, user=self.user,
                           settings={"ZEMRATH_THREADS": str(threads)})

    def test_note_after_the_report(self):
        # (directory, mode, file bytes) made in this order; the walk meets level 1 before
        # level 2, whatever order a level's names are listed in.
        cases = [
            ("no read or search", [(b"shut", 0o000, 9000), (b"open", None, 100)],
             note(1, b"shut", DENIED), 1),
            ("listing without search",
             [(b"open", None, 100), (b"open/listed", 0o644, 9000)],
             note(1, b"open/listed", DENIED), 1),
            ("one per level", [(b"a/b/c", 0o000, 10), (b"z", 0o311, 10), (b"a/y", 0o644, 10),
                               (b"a/b/d", None, 10)],
             note(3, b"z", DENIED), 1),
            ("control bytes masked", [(b"bad\nname\x1b[2J", 0o000, 10)],
             note(1, b"bad?name?[2J", DENIED), 0),
            ("delete byte masked", [(b"del\x7fname", 0o000, 10)], note(1, b"del?name", DENIED),
             0),
            ("none", [(b"fine", None, 10)], b"", 1),
        ]
        for what, directories, line, user_files in cases:
            for threads in (1, 8):
                with self.subTest(what, threads=threads):
                    self.fresh_root()
                    for directory, mode, size in directories:
                        self.make(directory, mode, size)
                    completed = self.walk(threads)
                    expected = line.replace(b"first: ", b"first: " + self.root + b"/") \
                        if line else b""
                    self.assertEqual(completed.stderr, expected)
                    self.assertEqual(completed.returncode, 0)
                    # The report leaves out what lies in and below them, as before.
                    self.assertEqual(parse_report(completed.stdout).user_files, user_files)

    def test_no_note_after_a_report_that_could_not_be_written(self):
        # Files of at most 300 bytes: what comes before the walk is written, the rest
        # of the report is not. A report that could not be written leaves nothing for
        # the note to complete: standard error says why the run failed, and no more.
        self.fresh_root()
        self.make(b"shut", 0o000, 10)

        def small_files():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (300, 300))

        environment = dict(os.environ, ZEMRATH_DRIVE_T=os.fsdecode(self.root))
        with tempfile.TemporaryDirectory(prefix="zemrath-binary-") as open_to_all, \
                tempfile.TemporaryFile() as report:
            os.chmod(open_to_all, 0o755)
            binary = shutil.copy(BINARY, os.path.join(open_to_all, "zemrath"))
            done = subprocess.run([binary, "t:", "/s"], stdin=subprocess.DEVNULL,
                                  stdout=report, stderr=subprocess.PIPE, env=environment,
                                  cwd=open_to_all, user=self.user, preexec_fn=small_files,
                                  timeout=60, check=False)
        self.assertEqual(done.stderr, b"zemrath: write error: File too large\n")
        self.assertEqual(done.returncode, 1)


if __name__ == "__main__":
    unittest.main()
