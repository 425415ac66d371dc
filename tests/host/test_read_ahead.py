"""Directories read ahead of the walk on several threads: on a tree that does not change,
the report is the same bytes as with one thread, and agrees with an independent count,
however few descriptors the program may open."""

import os
import re
import shutil
import tempfile
import unittest

from walk_reference import count_tree, parse_report, run_zemrath

# Lines that depend on the moment, not on the tree.
LIVE_LINES = re.compile(rb"^.*(bytes available on disk|approximate speed).*$", re.M)


class ReadAhead(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="zemrath-ahead-")
        cls.addClassCleanup(shutil.rmtree, cls.root)
        root = os.fsencode(cls.root)
        # A wide level, a deep chain, and one directory of several listing buffers
        # whose entries' status is read on many threads.
        for i in range(300):
            wide = os.path.join(root, b"w%03d" % i)
            os.makedirs(os.path.join(wide, b"inner"))
            for j in range(i % 5):
                with open(os.path.join(wide, b".f%d" % j if j == 0 else b"f%d" % j),
                          "wb") as written:
                    written.write(b"w" * (i * 53 + j))
        os.makedirs(os.path.join(root, b"/".join([b"c"] * 120)))
        big = os.path.join(root, b"big")
        os.mkdir(big)
        for i in range(6000):
            with open(os.path.join(big, b"entry-with-a-long-name-%05d" % i), "wb") as written:
                written.write(b"b" * (i % 7))
        cls.expected = count_tree(cls.root)

    def report(self, threads, max_open_files=None):
        completed = run_zemrath(["t:", "/s"], {"T": self.root}, max_open_files=max_open_files,
                                settings={"ZEMRATH_THREADS": str(threads)})
        self.assertEqual((completed.returncode, completed.stderr), (0, b""))
        return LIVE_LINES.sub(b"", completed.stdout)

    def test_same_report_on_every_number_of_threads(self):
        one_thread = self.report(1)
        printed = parse_report(one_thread)
        for field in ("hidden_bytes", "hidden_files", "user_bytes", "user_files",
                      "directories", "listing"):
            self.assertEqual(getattr(printed, field), getattr(self.expected, field), field)
        for threads in (2, 8, 15):
            self.assertEqual(self.report(threads), one_thread, "%d threads" % threads)

    def test_few_descriptors_slow_the_reading_but_lose_nothing(self):
        one_thread = self.report(1)
        for max_open_files in (24, 64, 120):
            self.assertEqual(self.report(8, max_open_files), one_thread,
                             "%d descriptors" % max_open_files)


if __name__ == "__main__":
    unittest.main()
