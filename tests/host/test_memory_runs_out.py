"""Memory that runs out while eight threads read the tree ahead of the walk, and while
the clock is measured beside it: the run may read with fewer buffers or threads, or end
with a reason on standard error and a failing status; it must never abort, and never
pass a report that leaves something out for the whole one with status 0.

The address space is limited the way `ulimit -v` does, at a run of limits from below
where the program can load to above where the whole tree is read: where each allocation
meets the limit depends on the machine's libraries and on the threads' timing, so the
whole run of limits is tried."""

import os
import re
import shutil
import signal
import tempfile
import unittest

from walk_reference import (count_tree, disk_part, make_small_directories, parse_report,
                             run_with_address_limit)

# KB of address space, as `ulimit -v` takes it.
LIMITS_KB = range(6000, 32001, 500)
# Every line on standard error is the program's own, with its reason.
NOTE_LINE = re.compile(rb"zemrath: [^\n]+\n")


class MemoryRunsOutWhileReading(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if os.environ.get("ZEMRATH_SANITIZED") == "1":
            raise unittest.SkipTest("the sanitizers reserve more address space than any limit "
                                    "tried here")
        cls.root = tempfile.mkdtemp(prefix="zemrath-memory-")
        # Many small directories, for the window and the table to grow, and one whose
        # listing takes several buffers, for its status calls to go to other threads.
        make_small_directories(cls.root, 30, 150)
        wide = os.path.join(cls.root, "wide")
        os.makedirs(wide)
        for number in range(3000):
            with open(os.path.join(wide, f"file-with-a-longer-name-{number:05d}"), "wb") as handle:
                handle.write(b"y" * (number % 7))
        cls.expected = count_tree(cls.root)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root)

    def run_limited(self, limit_kb):
        return run_with_address_limit(self.root, 8, limit_kb)

    def test_no_abort_and_no_partial_report_that_passes(self):
        whole = self.run_limited(None)
        self.assertEqual(whole.returncode, 0)
        self.assertEqual(whole.stderr, b"")
        self.assertEqual(parse_report(whole.stdout).directories, self.expected.directories)

        outcomes = set()
        for limit_kb in LIMITS_KB:
            finished = self.run_limited(limit_kb)
            with self.subTest(limit_kb=limit_kb, status=finished.returncode,
                              stderr=finished.stderr[-300:]):
                self.assertNotIn(finished.returncode, (128 + signal.SIGABRT, -signal.SIGABRT))
                self.assertGreaterEqual(finished.returncode, 0)  # no signal at all
                self.assertNotIn(b"terminate called", finished.stderr)
                if finished.returncode == 0:
                    # With fewer buffers or threads, but the whole tree.
                    self.assertEqual(finished.stderr, b"")
                    self.assertEqual(disk_part(finished.stdout), disk_part(whole.stdout))
                    outcomes.add("whole")
                elif finished.returncode == 127 and not finished.stdout:
                    # Too little to load the program's libraries.
                    outcomes.add("not loaded")
                else:
                    self.assertEqual(finished.returncode, 1)
                    self.assertTrue(finished.stderr)
                    self.assertEqual(b"".join(NOTE_LINE.findall(finished.stderr)),
                                     finished.stderr)
                    self.assertTrue(b"out of memory" in finished.stderr or
                                    b"Cannot allocate memory" in finished.stderr)
                    outcomes.add("failed")
        # The run of limits reaches from a failing run to a whole one.
        self.assertIn("whole", outcomes)
        self.assertIn("failed", outcomes)


if __name__ == "__main__":
    unittest.main()
