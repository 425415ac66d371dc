"""The Linux program under a 16 KB stack limit, where du and find run: the run itself
must never need more stack than the dynamic loader needs to start it. Where the stack
begins is random, so the loader itself fails now and then (du too); those runs are told
apart by strace: they end before the program has opened any file of its own."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

BINARY = os.environ.get("ZEMRATH_BINARY", "../../build/zemrath")
RUNS = 40
# The environment lies on the same stack: one of a fixed size, as a shell's might be,
# so that the loader's share of failures does not depend on where the tests run.
ENVIRONMENT_BYTES = 1536
# What other programs and the clock change between two runs.
CHANGING = re.compile(rb"\(\d+mhz approximate speed\)|\d+ bytes available on disk")


def require(tool):
    if shutil.which(tool) is None:
        if os.environ.get("ZEMRATH_REQUIRE_ALL") == "1":
            raise AssertionError("%s not installed" % tool)
        raise unittest.SkipTest("%s not installed" % tool)


def opened_only_libraries(log):
    """True when the traced program, once started, opened nothing but shared libraries."""
    with open(log, "rb") as trace:
        started = trace.read().rsplit(b"execve(", 1)[-1]
    paths = re.findall(rb'openat\([^"]*"([^"]*)"', started)
    return all(re.search(rb"(\.so(\.\d+)*|ld\.so\.cache)$", path) for path in paths)


class SmallStack(unittest.TestCase):
    def setUp(self):
        if os.environ.get("ZEMRATH_SANITIZED") == "1":
            self.skipTest("the sanitizers' runtime needs more stack than 16 KB")
        require("strace")
        require("prlimit")
        self.scratch = tempfile.TemporaryDirectory()
        self.tree = os.path.join(self.scratch.name, "tree")
        for path in ("a/b/c", "a/d", "e"):
            os.makedirs(os.path.join(self.tree, path))
        with open(os.path.join(self.tree, "a/b/file"), "wb") as file:
            file.write(b"x" * 5000)
        self.environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                            "ZEMRATH_DRIVE_T": self.tree}
        size = sum(len(k) + len(v) + 2 for k, v in self.environment.items())
        self.environment["ZEMRATH_TEST_PADDING"] = "x" * max(0, ENVIRONMENT_BYTES - size)

    def tearDown(self):
        self.scratch.cleanup()

    def run_zemrath(self, log=None):
        command = [BINARY, "t:", "/s"]
        if log is not None:
            # The limit for the program alone: strace needs more stack than it.
            command = ["strace", "-qq", "-f", "-e", "trace=openat,execve", "-o", log,
                       "prlimit", "--stack=16384:16384"] + command
        return subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True,
                              env=self.environment, timeout=60)

    def test_every_run_the_loader_starts_ends_with_the_whole_report(self):
        reference = self.run_zemrath()
        self.assertEqual((reference.returncode, reference.stderr), (0, b""))
        expected = CHANGING.sub(b"", reference.stdout)
        log = os.path.join(self.scratch.name, "trace")
        loader_failures = 0
        for attempt in range(RUNS):
            run = self.run_zemrath(log=log)
            if run.returncode != 0 and opened_only_libraries(log):
                loader_failures += 1
                continue
            self.assertEqual(run.returncode, 0, "run %d: %r" % (attempt, run.stderr))
            self.assertEqual(CHANGING.sub(b"", run.stdout), expected)
        # A loader that fails every time would leave nothing tested.
        self.assertLess(loader_failures, RUNS // 4)


if __name__ == "__main__":
    unittest.main()
