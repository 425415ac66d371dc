"""The Debian package, built from this build with CPack, as a user receives it: its
control fields, the files it installs, and the installed program at work."""

import gzip
import os
import re
import shutil
import subprocess
import tempfile
import unittest

BUILD = os.environ.get("ZEMRATH_BUILD_DIR", "")
VERSION = os.environ.get("ZEMRATH_VERSION", "")
CPACK = os.environ.get("ZEMRATH_CPACK", "cpack")
BUILT_BINARY = os.environ.get("ZEMRATH_BINARY", "")
BUILT_DOS_EXE = os.environ.get("ZEMRATH_DOS_EXE", "")  # empty when this build has none
MAN_PAGE = os.environ.get("ZEMRATH_MAN_PAGE", "")

USAGE_LINE = b"ZEMRATH.EXE [d:] [/s]   where [d:]=drive, [/s] includes sub display"

scratch = None
package = None


def setUpModule():
    global scratch, package
    # Outside CTest there is no build to package; inside it a wrong folder is a failure.
    if not BUILD:
        raise unittest.SkipTest("ZEMRATH_BUILD_DIR is not set")
    if not os.path.exists(os.path.join(BUILD, "CPackConfig.cmake")):
        raise AssertionError(f"no CPackConfig.cmake in {BUILD}")
    scratch = tempfile.mkdtemp(prefix="zemrath-package-")
    made = subprocess.run([CPACK, "-G", "DEB", "--config",
                           os.path.join(BUILD, "CPackConfig.cmake"), "-B",
                           os.path.join(scratch, "out")],
                          capture_output=True, check=False)
    if made.returncode != 0:
        raise AssertionError("cpack failed:\n" + (made.stdout + made.stderr).decode())
    debs = [name for name in os.listdir(os.path.join(scratch, "out")) if name.endswith(".deb")]
    if len(debs) != 1:
        raise AssertionError(f"cpack made {debs}, not one package")
    package = os.path.join(scratch, "out", debs[0])


def tearDownModule():
    if scratch is not None:
        shutil.rmtree(scratch)


def dpkg_deb(*arguments):
    return subprocess.run(["dpkg-deb", *arguments], capture_output=True, check=True).stdout


def field(name):
    return dpkg_deb("-f", package, name).decode().rstrip("\n")


def disk_part(report):
    """The report up to its user-files line: everything that depends on the drive, and
    nothing of the machine survey, whose speed figure moves from run to run."""
    end = report.index(b" user files")
    return report[: report.index(b"\n", end) + 1]


class Control(unittest.TestCase):
    def test_fields(self):
        architecture = subprocess.run(["dpkg", "--print-architecture"], capture_output=True,
                                      check=True, text=True).stdout.strip()
        self.assertEqual(
            [field(name) for name in ("Package", "Version", "Architecture", "Section",
                                      "Priority")],
            ["zemrath", VERSION, architecture, "utils", "optional"])
        self.assertEqual(os.path.basename(package), f"zemrath_{VERSION}_{architecture}.deb")
        self.assertRegex(field("Maintainer"), r"^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$")

    def test_dependencies_come_from_the_binary(self):
        # dpkg-shlibdeps names the libraries the program links with, most with the
        # least version that has every symbol the program uses.
        depends = {}
        for entry in field("Depends").split(","):
            match = re.fullmatch(r"([a-z0-9.+-]+)(?: \(>= ([^)]+)\))?", entry.strip())
            self.assertIsNotNone(match, entry)
            depends[match.group(1)] = match.group(2)
        self.assertLessEqual({"libc6", "libstdc++6"}, set(depends))
        self.assertIsNotNone(depends["libc6"])

    def test_description_has_a_summary_and_short_lines(self):
        lines = field("Description").split("\n")
        self.assertEqual(lines[0], "disk usage and machine survey in one screen")
        self.assertGreater(len(lines), 2)
        for line in lines[1:]:
            self.assertTrue(line.startswith(" ") and len(line) <= 80, line)


class Contents(unittest.TestCase):
    def test_only_the_program_its_manual_and_the_dos_program(self):
        # Benchmarks, test programs and the parity tool are never shipped.
        expected = [("-rwxr-xr-x", "./usr/bin/zemrath"),
                    ("-rw-r--r--", "./usr/share/man/man1/zemrath.1.gz")]
        if BUILT_DOS_EXE:
            expected.append(("-rw-r--r--", "./usr/share/zemrath/ZEMRATH.EXE"))
        listing = dpkg_deb("-c", package).decode().splitlines()
        files = sorted((line.split()[0], line.split()[-1]) for line in listing
                       if not line.startswith("d"))
        self.assertEqual(files, sorted(expected))
        for line in listing:
            self.assertEqual(line.split()[1], "root/root", line)

    def test_installed_program_runs(self):
        root = os.path.join(scratch, "root")
        subprocess.run(["dpkg", "-x", package, root], check=True)
        tree = tempfile.mkdtemp(prefix="zemrath-package-tree-")
        self.addCleanup(shutil.rmtree, tree)
        os.mkdir(os.path.join(tree, "sub"))
        for name, size in (("one", 1), (os.path.join("sub", ".hidden"), 5000)):
            with open(os.path.join(tree, name), "wb") as written:
                written.write(b"z" * size)
        environment = dict(os.environ, ZEMRATH_DRIVE_T=tree)

        def report(binary):
            done = subprocess.run([binary, "t:", "/s"], env=environment,
                                  stdin=subprocess.DEVNULL, capture_output=True, timeout=120,
                                  check=False)
            self.assertEqual((done.returncode, done.stderr), (0, b""), binary)
            return done.stdout

        installed = report(os.path.join(root, "usr", "bin", "zemrath"))
        self.assertIn(USAGE_LINE, installed)
        self.assertIn(b"Volume Name of Drive T:  <NONE>", installed)
        self.assertEqual(disk_part(installed), disk_part(report(BUILT_BINARY)))

    def test_installed_files_are_the_built_ones(self):
        root = os.path.join(scratch, "root-files")
        subprocess.run(["dpkg", "-x", package, root], check=True)
        # The manual page is compressed as Debian ships them.
        pairs = [(MAN_PAGE, "usr/share/man/man1/zemrath.1.gz", gzip.open)]
        if BUILT_DOS_EXE:
            pairs.append((BUILT_DOS_EXE, "usr/share/zemrath/ZEMRATH.EXE", open))
        for built, installed, opener in pairs:
            with open(built, "rb") as one, opener(os.path.join(root, installed), "rb") as other:
                self.assertEqual(one.read(), other.read(), installed)
        with open(MAN_PAGE, "rb") as page:
            self.assertIn(b' "zemrath %s" ' % VERSION.encode(), page.readline())


if __name__ == "__main__":
    unittest.main()
