"""The skip wiring of the suites: what a missing program does to a run, in and out of CI."""

import os
import subprocess
import sys
import unittest

LAUNCHER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "needs_tools.py")
ABSENT = "zemrath-no-such-program"


def launch(arguments, require_all=None):
    environment = {k: v for k, v in os.environ.items() if k != "ZEMRATH_REQUIRE_ALL"}
    if require_all is not None:
        environment["ZEMRATH_REQUIRE_ALL"] = require_all
    return subprocess.run([sys.executable, LAUNCHER, *arguments], env=environment,
                          stdin=subprocess.DEVNULL, capture_output=True, check=False)


class NeedsTools(unittest.TestCase):
    def test_outcomes(self):
        present = "sh=Shell"
        cases = [
            # needs, ZEMRATH_REQUIRE_ALL, status, standard output
            ([present], None, 3, b"ran\n"),
            ([present], "1", 3, b"ran\n"),
            ([f"{ABSENT}=Absent"], None, 77, b"skipped: Absent not installed\n"),
            ([f"{ABSENT}=Absent"], "0", 77, b"skipped: Absent not installed\n"),
            ([present, f"{ABSENT}=Absent", f"{ABSENT}-2=Absent", f"{ABSENT}-3=Other"], None,
             77, b"skipped: Absent, Other not installed\n"),
            ([ABSENT], None, 77, b"skipped: %s not installed\n" % ABSENT.encode()),
            ([f"{ABSENT}=Absent"], "1", 1,
             b"failed: Absent not installed, and ZEMRATH_REQUIRE_ALL=1 asks for every suite "
             b"to run\n"),
        ]
        for needs, require_all, status, output in cases:
            with self.subTest(needs=needs, require_all=require_all):
                done = launch([*needs, "--", "sh", "-c", "echo ran; exit 3"], require_all)
                self.assertEqual((done.returncode, done.stdout, done.stderr),
                                 (status, output, b""))

    def test_system_programs_are_found_off_the_path(self):
        # An ordinary user's PATH leaves out /usr/sbin, where Debian keeps mkfs.fat.
        programs = [name for name in ("mkfs.fat", "mkfs.ext4", "losetup")
                    if os.path.exists(os.path.join("/usr/sbin", name))]
        if not programs:
            self.skipTest("no program of /usr/sbin to look for")
        environment = dict(os.environ, PATH="/usr/bin:/bin")
        done = subprocess.run([sys.executable, LAUNCHER, f"{programs[0]}=It", "--", "true"],
                              env=environment, capture_output=True, check=False)
        self.assertEqual((done.returncode, done.stdout), (0, b""))

    def test_no_command_is_a_usage_error(self):
        for arguments in ([], ["sh=Shell"], ["sh=Shell", "--"]):
            with self.subTest(arguments=arguments):
                done = launch(arguments)
                self.assertEqual(done.returncode, 2)
                self.assertEqual(done.stdout, b"")


if __name__ == "__main__":
    unittest.main()
