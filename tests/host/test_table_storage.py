"""A machine whose memory runs out while the directory table grows: the report that
follows leaves directories out, so it must say so (one line on standard error) and end
with status 1; it must never pass for the whole tree's report with status 0.

The memory is limited the way `ulimit -v` does, at a run of limits from just below
where the program can start to well above where the table of this tree fits: where
exactly the table's growth meets the limit depends on the machine's libraries, so the
whole run of limits is tried and at least one of them has to meet it."""

import os
import re
import shutil
import tempfile
import unittest

from walk_reference import (count_tree, disk_part, make_small_directories, parse_report,
                             run_with_address_limit)

# KB of address space, as `ulimit -v` takes it.
LIMITS_KB = range(6000, 26001, 500)
NOTE = re.compile(rb"\Azemrath: (\d+) directories not read: out of memory\n\Z")
LAST_LINE = re.compile(rb"\n        \d+ Serial Port\(s\)\n\Z")


class TableStorageRunsOut(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if os.environ.get("ZEMRATH_SANITIZED") == "1":
            raise unittest.SkipTest("the sanitizers reserve more address space than any limit "
                                    "tried here")
        cls.root = tempfile.mkdtemp(prefix="zemrath-storage-")
        # 30 directories of 200: the table grows to 8,192 entries, past 1,024, 2,048
        # and 4,096 on the way.
        make_small_directories(cls.root, 30, 200)
        cls.expected = count_tree(cls.root)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root)

    def run_limited(self, limit_kb):
        return run_with_address_limit(self.root, 1, limit_kb)

    def test_a_report_that_leaves_directories_out_says_so_and_fails(self):
        whole = self.run_limited(None)
        self.assertEqual(whole.returncode, 0)
        self.assertEqual(whole.stderr, b"")
        self.assertEqual(parse_report(whole.stdout).directories, self.expected.directories)

        ran_out = []
        for limit_kb in LIMITS_KB:
            finished = self.run_limited(limit_kb)
            with self.subTest(limit_kb=limit_kb, status=finished.returncode,
                              stderr=finished.stderr[:200]):
                report = parse_report(finished.stdout)
                if report.total_bytes is None:
                    # Too little to load the program or to start the walk: no report at
                    # all, and never status 0.
                    self.assertNotEqual(finished.returncode, 0)
                elif finished.returncode == 0:
                    self.assertEqual(finished.stderr, b"")
                    self.assertEqual(disk_part(finished.stdout), disk_part(whole.stdout))
                else:
                    # The whole report of what was read, then the note: every directory
                    # is either listed or counted in it.
                    note = NOTE.match(finished.stderr)
                    self.assertIsNotNone(note)
                    self.assertEqual(finished.returncode, 1)
                    self.assertRegex(finished.stdout, LAST_LINE)
                    self.assertEqual(report.directories + int(note.group(1)),
                                     self.expected.directories)
                    self.assertLess(report.directories, self.expected.directories)
                    ran_out.append(limit_kb)
        self.assertTrue(ran_out, f"no limit of {LIMITS_KB} ran the table out of memory")


if __name__ == "__main__":
    unittest.main()
