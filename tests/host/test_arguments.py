"""The Linux command line as a table: each list of arguments with the exact standard
output, standard error and status it gives. A mistake is answered before any drive is
read; a path is a drive of its own (Z:), read exactly as a ZEMRATH_DRIVE_ mapping is;
every refused drive says on standard error which letter, which path and why."""

import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

import fat_images as fat  # noqa: E402
from kb_terminal import BINARY, steady  # noqa: E402
from test_spine import BANNER, HELP, INVALID, VERSION, environment, run  # noqa: E402

TRY = b"Try 'zemrath --help'.\n"


def unknown(argument):
    return b"zemrath: unknown option '%s'\n" % argument.encode() + TRY


def one_only(argument):
    return b"zemrath: one drive or path only: '%s'\n" % argument.encode() + TRY


def refused(letter, path, cause):
    return b"zemrath: %s: %s: %s\n" % (letter.encode(), os.fsencode(path), cause.encode())


class Arguments(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temporary = tempfile.TemporaryDirectory()
        cls.addClassCleanup(cls.temporary.cleanup)
        root = cls.tree = os.path.realpath(cls.temporary.name)
        os.makedirs(os.path.join(root, "tree", "sub", "deeper"))
        with open(os.path.join(root, "tree", "sub", "file.txt"), "wb") as file:
            file.write(b"x" * 100)
        open(os.path.join(root, "empty"), "wb").close()
        with open(os.path.join(root, "notes.txt"), "wb") as file:
            file.write(b"not a disk\n" * 100)
        cls.missing = os.path.join(root, "no-such-directory")

    def path(self, name):
        return os.path.join(self.tree, name)

    def check(self, cases, drives=None, cwd=None):
        # C: maps to nothing, so a run that looked at the default drive would say so.
        drives = {"C": self.missing, **(drives or {})}
        for arguments, stdout, stderr, status in cases:
            with self.subTest(arguments=arguments):
                done = run(arguments, drives, cwd=cwd)
                self.assertEqual(steady(done.stdout), steady(stdout))
                self.assertEqual(done.stderr, stderr)
                self.assertEqual(done.returncode, status)

    def test_mistakes_are_usage_errors_before_any_drive_is_read(self):
        tree = self.path("tree")
        self.check([
            (["-s"], b"", unknown("-s"), 1),
            (["-V"], b"", unknown("-V"), 1),
            (["--bogus"], b"", unknown("--bogus"), 1),
            (["--HELP"], b"", unknown("--HELP"), 1),
            (["--version="], b"", unknown("--version="), 1),
            (["-"], b"", unknown("-"), 1),
            (["/x"], b"", unknown("/x"), 1),
            (["/S", "/x"], b"", unknown("/x"), 1),
            (["t:", "-x", "/s"], b"", unknown("-x"), 1),
            (["t:", "u:"], b"", one_only("u:"), 1),
            (["c", ":"], b"", one_only(":"), 1),
            ([tree, "t:"], b"", one_only("t:"), 1),
            (["t:/s", tree], b"", one_only(tree), 1),
            ([tree, tree], b"", one_only(tree), 1),
            # After "--" a switch is a path too.
            (["--", tree, "/s"], b"", one_only("/s"), 1),
        ], {"T": self.path("tree")})

    def test_help_and_version_answer_at_once_beside_anything(self):
        self.check([
            (["--help"], HELP, b"", 0),
            (["-h"], HELP, b"", 0),
            (["/?"], HELP, b"", 0),
            (["--version"], VERSION, b"", 0),
            (["--help", "x"], HELP, b"", 0),
            (["x", "--version"], VERSION, b"", 0),
            (["--bogus", "-h"], HELP, b"", 0),
            (["t:", "u:", "/?"], HELP, b"", 0),
            (["--version", "--help"], VERSION, b"", 0),
            (["--help", "--version"], HELP, b"", 0),
            # After "--" every argument is a path, even one that looks like a question.
            (["--", "--help"], BANNER + INVALID, refused("Z", "--help", "No such file or directory"),
             0),
        ])

    def test_a_path_is_drive_z_read_as_a_mapping_is(self):
        tree = self.path("tree")
        mapped = run(["z:", "/s"], {"Z": tree}).stdout
        self.assertIn(b"BYTES IN Z:\\SUB\\DEEPER\n", mapped.upper())
        self.check([
            ([tree, "/s"], mapped, b"", 0),
            (["/s", tree], mapped, b"", 0),
            (["/S", tree + "/"], mapped, b"", 0),
            (["/s", "--", tree], mapped, b"", 0),
            # A path given is used in place of whatever Z: maps to.
            ([tree, "/s"], mapped, b"", 0),
        ], {"Z": self.missing})
        # Relative to the working directory.
        self.check([([".", "/s"], mapped, b"", 0), (["/s", "../tree"], mapped, b"", 0)],
                   cwd=tree)
        self.check([([tree], run(["z:"], {"Z": tree}).stdout, b"", 0)])

    def test_drives_as_dos_users_type_them(self):
        tree = self.path("tree")
        listed = run(["t:", "/s"], {"T": tree}).stdout
        self.assertIn(b" Disk Subdirectories plus Root Follow\n", listed)
        self.check([(["t:/s"], listed, b"", 0), (["T:/S"], listed, b"", 0),
                    (["/s", "T:"], listed, b"", 0)], {"T": tree})

    def test_every_refusal_says_which_letter_which_path_and_why(self):
        missing, notes = self.missing, self.path("notes.txt")
        tree, empty = self.path("tree"), self.path("empty")
        not_below = os.path.join(notes, "inner")
        self.check([
            ([missing], BANNER + INVALID, refused("Z", missing, "No such file or directory"), 0),
            (["c"], BANNER + INVALID, refused("Z", "c", "No such file or directory"), 0),
            (["q:"], BANNER + INVALID, refused("Q", missing, "No such file or directory"), 0),
            ([not_below], BANNER + INVALID, refused("Z", not_below, "Not a directory"), 0),
            ([notes], BANNER + INVALID, refused("Z", notes, "no FAT file system found"), 0),
            ([empty], BANNER + INVALID, refused("Z", empty, "an empty file"), 0),
            (["/dev/null"], BANNER + INVALID,
             refused("Z", "/dev/null", "not a directory, disk image or block device"), 0),
            ([tree + "@2"], BANNER + INVALID,
             refused("Z", tree + "@2", "a directory has no partitions"), 0),
            ([missing + "@2"], BANNER + INVALID,
             refused("Z", missing + "@2", "No such file or directory"), 0),
        ], {"Q": missing})

    def test_a_letter_with_no_drive_says_so(self):
        # Y: comes after every mounted file system a test machine has.
        self.check([(["y:"], BANNER + INVALID,
                     b"zemrath: Y: no drive has this letter (see ZEMRATH_DRIVE_<L> in "
                     b"zemrath --help)\n", 0)])

    def test_a_root_that_cannot_be_entered(self):
        locked = tempfile.mkdtemp(prefix="zemrath-locked-")
        self.addCleanup(os.rmdir, locked)
        os.chmod(locked, 0)
        as_user = None
        binary = BINARY
        if os.geteuid() == 0:
            try:
                user = pwd.getpwnam("nobody").pw_uid
            except KeyError:
                self.skipTest("running as root and there is no user nobody")
            as_user = lambda: os.setuid(user)  # noqa: E731
            # The build may sit where nobody cannot reach it (under /root): a copy can.
            reachable = tempfile.mkdtemp(prefix="zemrath-binary-")
            self.addCleanup(shutil.rmtree, reachable)
            os.chmod(reachable, 0o755)
            binary = shutil.copy(BINARY, reachable)
        done = subprocess.run([binary, locked], env=environment({}),
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=60,
                              preexec_fn=as_user)
        self.assertEqual(done.stdout, BANNER + INVALID)
        self.assertEqual(done.stderr, refused("Z", locked, "Permission denied"))
        self.assertEqual(done.returncode, 0)


@unittest.skipIf(fat.missing_tools(), "mtools, dosfstools or sfdisk not installed")
class ImagePaths(unittest.TestCase):
    """A disk image of four partitions: 1 FAT12, 2 a FAT type with no file system in it,
    3 a Linux one, 4 unused."""

    @classmethod
    def setUpClass(cls):
        cls.temporary = tempfile.TemporaryDirectory()
        cls.addClassCleanup(cls.temporary.cleanup)
        cls.image = os.path.join(os.path.realpath(cls.temporary.name), "disk.img")
        with open(cls.image, "wb") as handle:
            handle.truncate((2048 + 3 * 8192) * 512)
        fat.partition(cls.image, ["start=2048, size=8192, type=1",
                                  "start=10240, size=8192, type=1",
                                  "start=18432, size=8192, type=83"])
        fat.make_volume(cls.image, 4096, fat=12, offset_sectors=2048, options=["-s", "4"])
        fat.make_directories(fat.target(cls.image, 2048), ["ONE", "ONE/TWO"])

    def test_partitions_as_paths(self):
        image = self.image
        mapped = run(["z:", "/s"], {"Z": image + "@1"}).stdout
        self.assertIn(b"bytes in Z:\\ONE\\TWO\n", mapped)
        cases = [
            ([image + "@1", "/s"], mapped, b"", 0),
            ([image, "/s"], mapped, b"", 0),
            ([image + "@2"], BANNER + INVALID,
             refused("Z", image + "@2", "no FAT file system found in partition 2"), 0),
            ([image + "@3"], BANNER + INVALID,
             refused("Z", image + "@3", "partition 3 is type 83, not FAT"), 0),
            ([image + "@4"], BANNER + INVALID, refused("Z", image + "@4", "no partition 4"), 0),
            ([image + "@0"], BANNER + INVALID,
             refused("Z", image + "@0", "partitions are numbered from 1"), 0),
        ]
        for arguments, stdout, stderr, status in cases:
            with self.subTest(arguments=arguments):
                done = run(arguments, {"C": image + "@9"})
                self.assertEqual(steady(done.stdout), steady(stdout))
                self.assertEqual(done.stderr, stderr)
                self.assertEqual(done.returncode, status)


if __name__ == "__main__":
    unittest.main()
