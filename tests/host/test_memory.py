"""Memory of the walk stays flat: a directory of 1,000,000 entries and a tree of 20,000
directories are walked within a fixed peak resident size. Unlike time, memory does not
depend on how busy the machine is, so the bound is exact. Building the big directory
takes most of a minute, so this test carries the label "heavy"."""

import os
import shutil
import stat
import subprocess
import tempfile
import unittest

from walk_reference import BINARY, parse_report

PEAK_RSS_LIMIT_KB = 16 * 1024
BIG_DIRECTORY_ENTRIES = 1_000_000
TREE_FANOUT = (20, 1000)  # 20 directories of 1,000 each: 20,020 directories


TIME = "/usr/bin/time"


def peak_rss_of_walk(root, directory):
    """zemrath's exit code, standard error and report of drive T: at root, and its peak
    resident size in KB. GNU time measures it: a child of this process would count this
    process's own peak too, which a fork carries over an exec."""
    environment = dict(os.environ, ZEMRATH_DRIVE_T=root)
    report = os.path.join(directory, "report")
    measured = os.path.join(directory, "peak")
    with open(report, "wb") as output:
        completed = subprocess.run([TIME, "-f", "%M", "-o", measured, BINARY, "t:", "/s"],
                                   stdin=subprocess.DEVNULL, stdout=output,
                                   stderr=subprocess.PIPE, env=environment, timeout=600,
                                   check=False)
    with open(report, "rb") as output, open(measured, "rb") as peak:
        return completed.returncode, completed.stderr, output.read(), int(peak.read())


def remove_entries(path):
    descriptor = os.open(path, os.O_RDONLY | os.O_DIRECTORY)
    try:
        for name in os.listdir(descriptor):
            os.unlink(name, dir_fd=descriptor)
    finally:
        os.close(descriptor)
    os.rmdir(path)


@unittest.skipIf(os.environ.get("ZEMRATH_SANITIZED") == "1",
                 "the sanitizers' own memory would be measured")
class MemoryFlatness(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="zemrath-memory-")
        os.chmod(self.root, 0o755)
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        if not os.access(TIME, os.X_OK):
            if os.environ.get("ZEMRATH_REQUIRE_ALL") == "1":
                self.fail("GNU time not installed")
            self.skipTest("GNU time not installed")
        self.drive = os.path.join(self.root, "drive")
        os.mkdir(self.drive)

    def assert_walked_within_limit(self, directories, files):
        code, stderr, stdout, peak_kb = peak_rss_of_walk(self.drive, self.root)
        self.assertEqual((code, stderr), (0, b""))
        printed = parse_report(stdout)
        self.assertEqual((printed.directories, printed.user_files), (directories, files))
        self.assertLess(peak_kb, PEAK_RSS_LIMIT_KB)

    def test_directory_of_a_million_entries(self):
        big = os.path.join(self.drive, "big")
        os.mkdir(big)
        self.addCleanup(remove_entries, big)
        descriptor = os.open(big, os.O_RDONLY | os.O_DIRECTORY)
        try:
            for i in range(BIG_DIRECTORY_ENTRIES):
                os.mknod("entry%07d" % i, 0o644 | stat.S_IFREG, dir_fd=descriptor)
        finally:
            os.close(descriptor)
        self.assert_walked_within_limit(1, BIG_DIRECTORY_ENTRIES)

    def test_tree_of_twenty_thousand_directories(self):
        outer, inner = TREE_FANOUT
        for i in range(outer):
            top = os.path.join(self.drive, "top%02d" % i)
            os.mkdir(top)
            for j in range(inner):
                os.mkdir(os.path.join(top, "directory_with_a_longer_name_%04d" % j))
        self.assert_walked_within_limit(outer + outer * inner, 0)


if __name__ == "__main__":
    unittest.main()
