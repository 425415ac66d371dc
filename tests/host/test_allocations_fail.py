"""Allocations that fail from some point of the run on, at every point in turn: the run
ends with its whole report, or with "zemrath: out of memory" and status 1; never a
signal, never a report cut short with status 0. Each allocation of the program, its
libraries' included, is made to fail by a library preloaded into it, so a failure is
met where a limit of the address space (test_memory_runs_out) may never put one."""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import unittest

from walk_reference import BINARY, disk_part, make_small_directories

LIBRARY = os.environ.get("ZEMRATH_FAILING_ALLOCATIONS")
NOTE_LINE = re.compile(rb"zemrath: [^\n]+\n")


def run_failing_after(root, allocations, threads):
    environment = dict(os.environ, ZEMRATH_DRIVE_T=root, ZEMRATH_THREADS=str(threads))
    if allocations is not None:
        environment.update(LD_PRELOAD=LIBRARY,
                           ZEMRATH_FAIL_ALLOCATIONS_AFTER=str(allocations))
    return subprocess.run([BINARY, "t:", "/s"], stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=environment,
                          timeout=60, check=False)


@unittest.skipIf(not LIBRARY, "the failing-allocation library is not built (sanitizers)")
class AllocationsFailFromAPointOn(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="zemrath-allocations-")

    def tearDown(self):
        shutil.rmtree(self.root)

    def check_every_point(self, threads, points):
        """Runs with the allocations failing after each of `points`; returns the kinds of
        ending met."""
        whole = run_failing_after(self.root, None, threads)
        self.assertEqual((whole.returncode, whole.stderr), (0, b""))
        endings = set()
        for allocations in points:
            finished = run_failing_after(self.root, allocations, threads)
            with self.subTest(allocations=allocations, status=finished.returncode,
                              stderr=finished.stderr[-300:]):
                self.assertGreaterEqual(finished.returncode, 0)  # no signal at all
                self.assertNotEqual(finished.returncode, 128 + signal.SIGABRT)
                if finished.returncode == 0:
                    self.assertEqual(finished.stderr, b"")
                    self.assertEqual(disk_part(finished.stdout), disk_part(whole.stdout))
                    endings.add("whole")
                else:
                    self.assertEqual(finished.returncode, 1)
                    self.assertEqual(b"".join(NOTE_LINE.findall(finished.stderr)),
                                     finished.stderr)
                    self.assertIn(b"zemrath: out of memory", finished.stderr)
                    endings.add("out of memory")
        return endings

    def test_small_tree_at_every_allocation(self):
        # Every point from the program's first allocation to past its last.
        os.makedirs(os.path.join(self.root, "sub"))
        for name in ("a", "b", ".hidden"):
            with open(os.path.join(self.root, name), "wb") as handle:
                handle.write(b"x" * 1000)
        endings = self.check_every_point(1, range(0, 900))
        self.assertEqual(endings, {"whole", "out of memory"})

    def test_tree_read_ahead_on_threads(self):
        # The pool's threads and buffers take their allocations in no fixed order: a
        # spread of points from the first to past the last.
        make_small_directories(self.root, 12, 40)
        endings = self.check_every_point(8, range(0, 6000, 37))
        self.assertEqual(endings, {"whole", "out of memory"})


if __name__ == "__main__":
    unittest.main()
