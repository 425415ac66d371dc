"""The walk of a drive on Linux, through the program, on fixture trees made here: every
figure against an independent count of the same tree."""

import os
import pwd
import shutil
import socket
import stat
import subprocess
import tempfile
import unittest

from walk_reference import (LISTED, count_tree, occupied, parse_report, run_zemrath,
                            system_program)

BANNER_LINES = 4


class TreeTestCase(unittest.TestCase):
    """A fresh directory mapped to drive T:, open to every user."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="zemrath-walk-")
        os.chmod(self.root, 0o755)
        self.addCleanup(shutil.rmtree, self.root)
        self.cluster = os.statvfs(self.root).f_frsize

    def path(self, *names):
        return os.path.join(os.fsencode(self.root), *[os.fsencode(n) for n in names])

    def make_file(self, size, *names):
        with open(self.path(*names), "wb") as written:
            written.write(b"z" * size)

    def make_directories(self, *names):
        os.makedirs(self.path(*names), exist_ok=True)

    def survey(self, user=None, max_open_files=None):
        completed = run_zemrath(["t:", "/s"], {"T": self.root}, user=user,
                                max_open_files=max_open_files)
        self.assertEqual(completed.returncode, 0)
        self.assertEqual(completed.stderr, b"")
        return completed.stdout

    def assert_agrees_with_count(self, output):
        expected = count_tree(self.root)
        printed = parse_report(output)
        for field in ("cluster", "total_bytes", "hidden_bytes", "hidden_files", "user_bytes",
                      "user_files", "directories"):
            self.assertEqual(getattr(printed, field), getattr(expected, field), field)
        self.assertEqual(printed.listing, expected.listing)
        return expected


class WalkFigures(TreeTestCase):
    def test_volume_line_then_the_count_line_without_progress_text(self):
        self.make_directories("a")
        output = self.survey()
        after_banner = output.split(b"\n", BANNER_LINES)[BANNER_LINES]
        self.assertTrue(after_banner.startswith(
            b"Volume Name of Drive T:  <NONE>\n\n1 Disk Subdirectories plus Root Follow\n\n"),
            after_banner)

    def test_mixed_tree_agrees_with_independent_count(self):
        for size, names in [(0, ("empty",)), (1, ("one",)), (self.cluster, ("cluster",)),
                            (self.cluster + 1, ("cluster_and_one",)),
                            (3 * self.cluster - 1, ("a", "b", "c", "big")),
                            (10, ("a", "b", "small")), (7, ("a", "x", "y", "z", "deep"))]:
            self.make_directories(*names[:-1])
            self.make_file(size, *names)
        self.make_directories("a", "empty_dir")
        os.mkfifo(self.path("a", "fifo"))
        listener = socket.socket(socket.AF_UNIX)
        self.addCleanup(listener.close)
        listener.bind(self.path("a", "sock"))
        expected = self.assert_agrees_with_count(self.survey())
        self.assertEqual(expected.user_files, 9)
        self.assertEqual(expected.directories, 7)

    def test_dotfiles_are_hidden(self):
        self.make_file(1, ".profile")
        self.make_file(self.cluster + 1, ".cache")
        self.make_directories(".config")
        self.make_file(5, ".config", "settings")
        self.make_file(2, ".config", ".inner")
        output = self.survey()
        c = self.cluster
        self.assertIn(b"%9d bytes in 3 hidden files\n%9d bytes in 1 user files\n"
                      % (4 * c, c), output)
        self.assert_agrees_with_count(output)

    def test_symbolic_links_are_files_and_never_followed(self):
        outside = tempfile.mkdtemp(prefix="zemrath-outside-")
        self.addCleanup(shutil.rmtree, outside)
        for i in range(5):
            with open(os.path.join(outside, "f%d" % i), "wb") as written:
                written.write(b"o" * 100)
        self.make_directories("inner")
        os.symlink(outside, self.path("to_outside"))
        os.symlink(self.root, self.path("inner", "to_root"))
        os.symlink("loop", self.path("loop"))
        os.symlink("ping", self.path("pong"))
        os.symlink("pong", self.path("ping"))
        output = self.survey()
        expected = self.assert_agrees_with_count(output)
        self.assertEqual(expected.directories, 1)
        self.assertEqual(expected.user_files, 5)

    def test_unreadable_subdirectory_is_skipped_and_noted(self):
        for blocked in ("no_read", "no_search"):
            self.make_directories(blocked, "below")
            self.make_file(50, blocked, "secret")
            self.make_file(50, blocked, "below", "secret")
        self.make_directories("open")
        self.make_file(50, "open", "visible")
        for blocked, mode in (("no_read", 0o311), ("no_search", 0o644)):
            os.chmod(self.path(blocked), mode)
            self.addCleanup(os.chmod, self.path(blocked), 0o755)
        user = None
        if os.geteuid() == 0:
            # Permissions do not stop root: walk as an ordinary user.
            try:
                user = pwd.getpwnam("nobody").pw_uid
            except KeyError:
                self.skipTest("running as root and there is no user nobody to walk as")
        completed = run_zemrath(["t:", "/s"], {"T": self.root}, user=user)
        self.assertEqual(completed.returncode, 0)
        # Both are on one level: the first is whichever the root's listing gives first.
        self.assertIn(completed.stderr, [
            b"zemrath: 2 directories could not be read (first: %s: Permission denied)\n"
            % os.path.realpath(self.path(first)) for first in ("no_read", "no_search")])
        output = completed.stdout
        printed = parse_report(output)
        self.assertEqual((printed.directories, printed.user_files), (3, 1))
        self.assertEqual(printed.listing[(b"T:\\no_read", 0)], 1)
        self.assertEqual(printed.listing[(b"T:\\no_search", 0)], 1)
        self.assertNotIn(b"below", output)

    def test_hostile_names_are_walked_once_and_masked(self):
        # "a\b" must not be mistaken for b inside a, nor "*" for a wildcard.
        cases = [((b"a", b"b"), 1), ((b"a\\b",), 2), ((b"star*",), 3), ((b"*.*",), 4),
                 ((b"new\nline",), 5), ((b"bad\xff\xfe",), 6), ((b"esc\x1b[2J",), 7),
                 ((b"q?:",), 8)]
        for names, clusters in cases:
            self.make_directories(*names)
            self.make_file(clusters * self.cluster, *names, b"f\r\nname")
        output = self.survey()
        expected = self.assert_agrees_with_count(output)
        c = self.cluster
        for shown, clusters in [(b"T:\\a\\b", 1), (b"T:\\a\\b", 2), (b"T:\\star*", 3),
                                (b"T:\\*.*", 4), (b"T:\\new?line", 5),
                                (b"T:\\bad\xff\xfe", 6), (b"T:\\esc?[2J", 7), (b"T:\\q?:", 8)]:
            self.assertEqual(expected.listing[(shown, clusters * c)], 1, shown)
        self.assertNotIn(b"\x1b[2J", output)
        self.assertNotIn(b"new\nline", output)

    def test_listing_runs_in_byte_order_of_whole_paths(self):
        # Siblings that run on from another's name below and above the backslash, high
        # bytes, a deep chain; then a name with a backslash, whose path ties with another.
        names = [(b"a",), (b"a!",), (b"a_",), (b"a", b"x"), (b"a!", b"y"), (b"ab",),
                 (b"\xe9",), (b"\xe9", b"\x82"), (b"b",) + (b"d",) * 30]
        for tied in (False, True):
            with self.subTest(tied=tied):
                if tied:
                    names.append((b"a\\x",))
                for name in names:
                    self.make_directories(*name)
                listed = [LISTED.match(line).group(2) for line in self.survey().split(b"\n")
                          if LISTED.match(line)]
                self.assertEqual(listed[0], b"T:\\")
                self.assertEqual(listed[1:], sorted(listed[1:]))
                self.assertEqual(len(listed), 41 if tied else 40)
                self.assertEqual(listed.count(b"T:\\a\\x"), 2 if tied else 1)

    def test_tree_deeper_than_path_max(self):
        # Two such chains: going from one to the other at each level reopens the way
        # down from the root.
        depth = 40  # paths of some 8,000 bytes
        names = ["d" * 200, "e" * 200]
        for name in names:
            fd = os.open(self.root, os.O_RDONLY | os.O_DIRECTORY)
            for _ in range(depth):
                os.mkdir(name, dir_fd=fd)
                inner = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
                os.close(fd)
                fd = inner
            created = os.open("bottom", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd)
            os.write(created, b"x" * (self.cluster + 1))
            os.close(created)
            os.close(fd)
        # Fewer descriptors than levels: the walk down must not keep one open per level.
        output = self.survey(max_open_files=32)
        printed = parse_report(output)
        self.assertEqual((printed.directories, printed.user_files, printed.user_bytes),
                         (2 * depth, 2, 4 * self.cluster))
        for name in names:
            deepest = b"T:\\" + b"\\".join([name.encode()] * depth)
            self.assertGreater(len(deepest), os.pathconf(self.root, "PC_PATH_MAX"))
            self.assertEqual(printed.listing[(deepest, 2 * self.cluster)], 1)

    @unittest.skipUnless(hasattr(os, "mknod") and os.geteuid() == 0, "device nodes need root")
    def test_device_nodes_are_files(self):
        os.mknod(self.path("null"), 0o600 | stat.S_IFCHR, os.makedev(1, 3))
        self.make_file(3, "plain")
        printed = parse_report(self.survey())
        self.assertEqual((printed.user_files, printed.user_bytes), (2, self.cluster))


class WalkBounds(TreeTestCase):
    def test_file_system_mounted_inside_is_left_out(self):
        self.make_directories("mounted")
        self.make_file(10, "here")
        status = os.system("mount -t tmpfs -o size=1m zemrath-walk %s 2>/dev/null"
                           % os.fsdecode(self.path("mounted")))
        if status != 0:
            self.skipTest("cannot mount a file system here (needs root and mount rights)")
        self.addCleanup(os.system, "umount %s" % os.fsdecode(self.path("mounted")))
        self.make_file(10, "mounted", "elsewhere")
        printed = parse_report(self.survey())
        self.assertEqual((printed.directories, printed.user_files), (0, 1))

    def test_label_of_a_file_system_root(self):
        image = os.path.join(self.root, "disk.img")
        mounted = os.path.join(self.root, "mounted")
        os.mkdir(mounted)
        with open(image, "wb") as written:
            written.truncate(8 * 1024 * 1024)
        mkfs = system_program("mkfs.ext4")
        if mkfs is None:
            self.skipTest("mkfs.ext4 is not installed (Debian's e2fsprogs)")
        made = subprocess.run([mkfs, "-q", "-L", b"Photos\x07 2026", image],
                              capture_output=True, check=False)
        if made.returncode != 0 or os.system("mount -o loop %s %s 2>/dev/null"
                                             % (image, mounted)) != 0:
            self.skipTest("cannot make and mount an ext4 image here (needs mkfs.ext4 and "
                          "loop mounts)")
        self.addCleanup(os.system, "umount %s" % mounted)
        os.mkdir(os.path.join(mounted, "inner"))
        for directory, line in [(mounted, b"Photos? 2026"), (os.path.join(mounted, "inner"),
                                                             b"<NONE>")]:
            output = run_zemrath(["t:"], {"T": directory}).stdout
            self.assertIn(b"\n\nVolume Name of Drive T:  " + line + b"\n\n", output)

    def test_wide_tree_agrees_with_independent_count(self):
        for i in range(60):
            self.make_directories("w%02d" % i)
            for j in range(i % 4):
                self.make_directories("w%02d" % i, "s%d" % j)
                self.make_file(i * 37 + j, "w%02d" % i, "s%d" % j, "f")
            self.make_file(i * 1000, "w%02d" % i, ".h")
        self.assert_agrees_with_count(self.survey())


if __name__ == "__main__":
    unittest.main()
