"""The Debian package, built from this build with CPack, as a user receives it: its
control fields, the files it installs, and the installed program at work."""

import datetime
import email.utils
import gzip
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from built_package import BUILD, make_package

VERSION = os.environ.get("ZEMRATH_VERSION", "")
BUILT_BINARY = os.environ.get("ZEMRATH_BINARY", "")
BUILT_DOS_EXE = os.environ.get("ZEMRATH_DOS_EXE", "")  # empty when this build has none
MAN_PAGE = os.environ.get("ZEMRATH_MAN_PAGE", "")
CMAKE = os.environ.get("ZEMRATH_CMAKE", "cmake")
HARDENED = os.environ.get("ZEMRATH_HARDENED") == "1"
RELEASE_BUILD = os.environ.get("ZEMRATH_RELEASE_BUILD") == "1"
SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))

USAGE_LINE = b"ZEMRATH.EXE [d:] [/s]   where [d:]=drive, [/s] includes sub display"

scratch = None
package = None


def setUpModule():
    global scratch, package
    # Outside CTest there is no build to package; inside it a wrong folder is a failure.
    if not BUILD:
        raise unittest.SkipTest("ZEMRATH_BUILD_DIR is not set")
    scratch = tempfile.mkdtemp(prefix="zemrath-package-")
    package = make_package(scratch)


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
    def test_only_the_program_its_documents_and_the_dos_program(self):
        # Benchmarks, test programs, the parity tool and test data are never shipped.
        expected = [("-rwxr-xr-x", "./usr/bin/zemrath"),
                    ("-rw-r--r--", "./usr/share/doc/zemrath/changelog.gz"),
                    ("-rw-r--r--", "./usr/share/doc/zemrath/copyright"),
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
        # The manual page and the changelog are compressed as Debian ships them.
        documents = os.path.join(BUILD, "doc")
        pairs = [(MAN_PAGE, "usr/share/man/man1/zemrath.1.gz", gzip.open),
                 (os.path.join(documents, "changelog"), "usr/share/doc/zemrath/changelog.gz",
                  gzip.open),
                 (os.path.join(documents, "copyright"), "usr/share/doc/zemrath/copyright",
                  open)]
        if BUILT_DOS_EXE:
            pairs.append((BUILT_DOS_EXE, "usr/share/zemrath/ZEMRATH.EXE", open))
        for built, installed, opener in pairs:
            with open(built, "rb") as one, opener(os.path.join(root, installed), "rb") as other:
                self.assertEqual(one.read(), other.read(), installed)
        with open(MAN_PAGE, "rb") as page:
            self.assertIn(b' "zemrath %s" ' % VERSION.encode(), page.readline())


def unpacked(path):
    """The bytes of one file of the package, as dpkg installs it."""
    root = os.path.join(scratch, "unpacked")
    if not os.path.isdir(root):
        subprocess.run(["dpkg", "-x", package, root], check=True)
    return os.path.join(root, path)


def licence():
    """LICENSE: the holders of its copyright line, and its permission text."""
    with open(os.path.join(SOURCE, "LICENSE"), encoding="utf-8") as text:
        title, _, copyright_line, _, permission = text.read().split("\n", 4)
    assert title == "MIT License", title
    return copyright_line.removeprefix("Copyright (c) "), permission.rstrip("\n")


def paragraphs(text):
    """The paragraphs of a Debian control-style file, each a dict of field to value,
    continuation lines joined with LF."""
    found = []
    for block in text.strip("\n").split("\n\n"):
        fields = {}
        name = None
        for line in block.split("\n"):
            if line.startswith(" "):
                fields[name] += "\n" + line[1:]
            else:
                name, _, value = line.partition(":")
                fields[name] = value.strip()
        found.append(fields)
    return found


class Licence(unittest.TestCase):
    def test_copyright_file_is_machine_readable_and_holds_the_licence(self):
        holders, permission = licence()
        with open(unpacked("usr/share/doc/zemrath/copyright"), encoding="utf-8") as text:
            header, files, *others = paragraphs(text.read())
        self.assertEqual(header, {
            "Format": "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/",
            "Upstream-Name": "zemrath"})
        self.assertEqual(files, {"Files": "*", "Copyright": holders, "License": "Expat"})
        # The FreeDOS diskette of the DOS tests is the source's only file under another
        # licence.
        freedos = {"Files": "tests/dos/freedos/*",
                   "Copyright": "the authors of the FreeDOS kernel and of FreeCOM",
                   "License": "GPL-2",
                   "Comment": "A FreeDOS boot diskette, test data only: never installed."}
        gpl = {"License": "GPL-2\nOn Debian systems, the complete text of the GNU General "
                          "Public License\nversion 2 can be found in "
                          "/usr/share/common-licenses/GPL-2."}
        if os.path.exists(os.path.join(SOURCE, "tests", "dos", "freedos", "COPYING")):
            self.assertEqual((others[0], others[2:]), (freedos, [gpl]))
            others = others[1:2]
        licence_paragraph, = others
        self.assertEqual(list(licence_paragraph), ["License"])
        # A line of one dot is an empty line of the text.
        name, *lines = licence_paragraph["License"].split("\n")
        self.assertEqual(name, "Expat")
        self.assertEqual("\n".join("" if line == "." else line for line in lines), permission)

    def test_notice_line_and_manual_page_name_the_holders(self):
        holders, _ = licence()
        done = subprocess.run([unpacked("usr/bin/zemrath"), "--version"],
                              capture_output=True, check=True, timeout=60)
        version_line, notice, rest = done.stdout.split(b"\n", 2)
        self.assertEqual((version_line, rest), (b"zemrath " + VERSION.encode(), b""))
        self.assertEqual(len(notice), 67)
        self.assertTrue(notice.startswith(b"zemrath %s " % VERSION.encode()), notice)
        self.assertTrue(notice.endswith(b"(c) " + holders.encode()), notice)
        with open(MAN_PAGE, encoding="utf-8") as page:
            section = page.read().split(".SH COPYRIGHT\n", 1)[1].split("\n.SH ", 1)[0]
        self.assertTrue(section.startswith(f"Copyright \\(co {holders}.\n"), section)
        self.assertIn("MIT licence", section)


class Changelog(unittest.TestCase):
    def test_each_release_of_news_is_an_entry_with_its_date_and_text(self):
        with open(os.path.join(SOURCE, "NEWS.md"), encoding="utf-8") as text:
            releases = re.split(r"^## ", text.read(), flags=re.M)[1:]
        changelog = os.path.join(scratch, "changelog")
        with gzip.open(unpacked("usr/share/doc/zemrath/changelog.gz"), "rb") as packed, \
                open(changelog, "wb") as plain:
            plain.write(packed.read())
        # dpkg's own reader, which fails on a changelog it cannot read.
        entries = paragraphs(subprocess.run(
            ["dpkg-parsechangelog", "-l", changelog, "--all", "--format", "rfc822"],
            capture_output=True, check=True, text=True).stdout)
        self.assertEqual(len(entries), len(releases))
        self.assertEqual(entries[0]["Version"], VERSION)
        for release, entry in zip(releases, entries):
            heading, items = release.split("\n", 1)
            version, year, month, day = re.fullmatch(
                r"(\S+) \((\d+)-(\d+)-(\d+)\)", heading).groups()
            date = datetime.datetime(int(year), int(month), int(day),
                                     tzinfo=datetime.timezone.utc)
            self.assertEqual(
                (entry["Source"], entry["Version"], entry["Date"]),
                ("zemrath", version,
                 email.utils.format_datetime(date)))
            # The words of the release, its items marked "*" or "-", semicolons and all.
            title, *changes = entry["Changes"].strip("\n").split("\n")
            self.assertEqual(title.strip(), f"zemrath ({version}) unstable; urgency=medium")
            self.assertEqual(["-" if word == "*" else word
                              for word in " ".join(changes).split() if word != "."],
                             items.split())


def section_names(binary):
    done = subprocess.run(["readelf", "-SW", binary], capture_output=True, check=True,
                          text=True)
    return re.findall(r"^\s*\[\s*\d+\] (\S+)", done.stdout, flags=re.M)


class Binary(unittest.TestCase):
    def test_packaged_program_has_no_symbols_and_no_comment(self):
        sections = section_names(unpacked("usr/bin/zemrath"))
        self.assertIn(".text", sections)
        self.assertNotIn(".symtab", sections)
        self.assertNotIn(".comment", sections)

    @unittest.skipUnless(HARDENED, "a build with ZEMRATH_HARDENING off")
    def test_packaged_program_is_hardened(self):
        binary = unpacked("usr/bin/zemrath")

        def readelf(option):
            return subprocess.run(["readelf", "-W", option, binary], capture_output=True,
                                  check=True, text=True).stdout

        self.assertRegex(readelf("-h"), r"Type:\s+DYN ")
        self.assertRegex(readelf("-l"), r"GNU_RELRO")
        self.assertRegex(readelf("-d"), r"\(FLAGS_1\)\s+Flags: NOW PIE")
        symbols = set(re.findall(r" UND (\w+)", readelf("--dyn-syms")))
        self.assertIn("__stack_chk_fail", symbols)
        if RELEASE_BUILD:
            self.assertTrue({name for name in symbols if re.fullmatch(r"__\w+_chk", name)},
                            symbols)


class Install(unittest.TestCase):
    def test_stripped_install_puts_the_same_files_under_the_prefix(self):
        prefix = os.path.join(scratch, "prefix")
        done = subprocess.run([CMAKE, "--install", BUILD, "--prefix", prefix, "--strip"],
                              capture_output=True, text=True, check=False)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        expected = ["bin/zemrath", "share/doc/zemrath/changelog",
                    "share/doc/zemrath/copyright", "share/man/man1/zemrath.1"]
        if BUILT_DOS_EXE:
            expected.append("share/zemrath/ZEMRATH.EXE")
        installed = sorted(os.path.relpath(os.path.join(folder, name), prefix)
                           for folder, _, names in os.walk(prefix) for name in names)
        self.assertEqual(installed, expected)
        sections = section_names(os.path.join(prefix, "bin", "zemrath"))
        self.assertNotIn(".symtab", sections)
        self.assertNotIn(".comment", sections)


if __name__ == "__main__":
    unittest.main()
