"""Byte sums past 64 bits: a sparse file may claim 2^63 - 1 bytes (tmpfs allows it), so a
few of them pass the widest figure. The sums must stop at the largest figure, never
wrap to a negative one."""

import os
import shutil
import tempfile
import unittest

from walk_reference import run_zemrath

LINE_END = b"\n"
LARGEST = 2**63 - 1


def line(text):
    return text + LINE_END


class HugeSparseFiles(unittest.TestCase):
    def setUp(self):
        if not os.path.isdir("/dev/shm"):
            self.skipTest("no tmpfs at /dev/shm for files of 2^63 - 1 bytes")
        self.root = tempfile.mkdtemp(prefix="zemrath-sizes-", dir="/dev/shm")
        self.addCleanup(shutil.rmtree, self.root)

    def make_file(self, path, size):
        with open(os.path.join(self.root, path), "wb") as written:
            try:
                written.truncate(size)
            except OSError:
                self.skipTest("this file system holds no file of %d bytes" % size)

    def test_sums_stop_at_the_largest_figure(self):
        os.mkdir(os.path.join(self.root, "sub"))
        for path in ("a", "sub/b", "sub/.c"):
            self.make_file(path, LARGEST)
        self.make_file("sub/small", 1)
        completed = run_zemrath(["t:", "/s"], {"T": self.root})
        self.assertEqual((completed.returncode, completed.stderr), (0, b""))
        self.assertIn(line(b"") + line(b"%d bytes in T:\\" % LARGEST)
                      + line(b"%d bytes in T:\\sub" % LARGEST) + line(b""), completed.stdout)
        self.assertIn(line(b"%d bytes in 1 hidden files" % LARGEST)
                      + line(b"%d bytes in 3 user files" % LARGEST), completed.stdout)


if __name__ == "__main__":
    unittest.main()
