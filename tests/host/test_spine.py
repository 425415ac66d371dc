"""The Linux program from the outside: banner, drive refusals, exit codes, and the
standard descriptors in the states a caller can leave them in."""

import os
import resource
import signal
import subprocess
import tempfile
import unittest

from kb_terminal import BINARY, TerminalRun

BANNER = (b"\n"
          b"ZEMRATH.EXE [d:] [/s]   where [d:]=drive, [/s] includes sub display\n"
          b"zemrath 1.1  drive and machine survey  (c) 2026 the zemrath authors\n"
          b"\n")
HELP = (b"Usage: zemrath [d: | PATH] [/s]\n"
        b"       zemrath --help | --version\n"
        b"\n"
        b"Shows how a drive is used: its volume name, total and free space, and the\n"
        b"hidden and user files it holds, each counted in whole clusters; then the\n"
        b"machine's memory, processor, coprocessor and ports.\n"
        b"\n"
        b"  d:         the drive to examine (default: the drive of the working directory)\n"
        b"  PATH       a directory, whose tree is examined as drive Z:, or a FAT disk\n"
        b"             image or device, read as DOS reads it (PATH@N: partition N)\n"
        b"  /s         also list every directory of the drive, sorted by path, with the\n"
        b"             bytes of the files directly in it, a screenful at a time\n"
        b"  --help     show this help and exit (also -h, and /? as DOS users type it)\n"
        b"  --version  show the version and exit\n"
        b"\n"
        b"Drives: C: is the file system mounted at /, and D:, E:, ... the other mounted\n"
        b"disks in mount-point order; A: and B: are refused. ZEMRATH_DRIVE_<L>=PATH\n"
        b"maps the letter L as a PATH argument maps Z:, as in\n"
        b"ZEMRATH_DRIVE_T=$HOME/photos zemrath t: /s\n"
        b"\n"
        b"Keys: Esc while the drive is read stops the run; any key goes on from a paused\n"
        b"listing, whose pages fit the terminal. Into a file or a pipe it never pauses.\n"
        b"The reference is the manual page: man zemrath\n")
VERSION = (b"zemrath 1.1\n"
           b"zemrath 1.1  drive and machine survey  (c) 2026 the zemrath authors\n")
INVALID = b"Invalid Drive Specified\n"
FLOPPY = b"Cannot check floppy drives\n"


def environment(drives):
    env = {k: v for k, v in os.environ.items() if not k.startswith("ZEMRATH_DRIVE_")}
    env.update({"ZEMRATH_DRIVE_" + letter: path for letter, path in drives.items()})
    return env


def run(arguments, drives=None, cwd=None, **streams):
    streams.setdefault("stdin", subprocess.DEVNULL)
    streams.setdefault("stdout", subprocess.PIPE)
    streams.setdefault("stderr", subprocess.PIPE)
    return subprocess.run([BINARY, *arguments], env=environment(drives or {}), cwd=cwd,
                          timeout=60, start_new_session=True, **streams)


class Fixture(unittest.TestCase):
    def setUp(self):
        temporary = tempfile.TemporaryDirectory()
        self.addCleanup(temporary.cleanup)
        self.tree = temporary.name
        os.makedirs(os.path.join(self.tree, "sub", "deeper"))
        with open(os.path.join(self.tree, "sub", "file.txt"), "wb") as file:
            file.write(b"x" * 100)
        self.missing = os.path.join(self.tree, "no-such-directory")


class DriveChecks(Fixture):
    def test_refusals_print_the_banner_and_one_line(self):
        # Standard error says why a drive is refused; a floppy drive is refused for what
        # it is, which the line on standard output says.
        no_drive = b"no drive has this letter (see ZEMRATH_DRIVE_<L> in zemrath --help)"
        missing = os.fsencode(self.missing) + b": No such file or directory"
        cases = [
            ("drive that maps to nothing", ["q:"], {"Q": self.missing}, INVALID,
             b"zemrath: Q: " + missing + b"\n"),
            ("floppy with nothing behind it", ["a:"], {}, INVALID,
             b"zemrath: A: " + no_drive + b"\n"),
            ("second floppy, upper case", ["B:"], {}, INVALID, b"zemrath: B: " + no_drive + b"\n"),
            ("readable floppy", ["a:"], {"A": self.tree}, FLOPPY, b""),
            ("readable floppy with the switch", ["/s", "b:"], {"B": self.tree}, FLOPPY, b""),
        ]
        for name, arguments, drives, message, reason in cases:
            with self.subTest(name):
                done = run(arguments, drives)
                self.assertEqual(done.stdout, BANNER + message)
                self.assertEqual(done.stderr, reason)
                self.assertEqual(done.returncode, 0)

    def test_default_drive_on_a_floppy_letter_is_refused_too(self):
        # The working directory lies in the tree mapped to A, so A is the default drive.
        done = run([], {"A": self.tree}, cwd=os.path.join(self.tree, "sub"))
        self.assertEqual(done.stdout, BANNER + FLOPPY)
        self.assertEqual(done.returncode, 0)

    def test_an_accepted_drive_runs_on_past_the_checks(self):
        done = run(["t:"], {"T": self.tree})
        self.assertTrue(done.stdout.startswith(BANNER + b"Volume Name of Drive T:  "),
                        done.stdout[:300])
        self.assertNotIn(INVALID, done.stdout)
        self.assertEqual(done.returncode, 0)


class KeysFromAFileOrAPipe(Fixture):
    """Input that is no terminal gives a key per byte: Esc stops the walk at once, after
    the volume line; any other key is dropped."""

    def test_esc_stops_the_walk_and_other_keys_do_not(self):
        def from_file(data):
            file = tempfile.TemporaryFile()
            self.addCleanup(file.close)
            file.write(data)
            file.seek(0)
            return file

        def from_pipe(data):
            reader, writer = os.pipe()
            os.write(writer, data)
            os.close(writer)
            self.addCleanup(os.close, reader)
            return reader

        def up_to_free_space(report):
            # The free space and the machine's figures may change between two runs.
            free = report.find(b" bytes available on disk")
            return report if free < 0 else report[:report.rindex(b"\n", 0, free) + 1]

        whole = up_to_free_space(run(["t:", "/s"], {"T": self.tree}).stdout)
        stopped = BANNER + b"Volume Name of Drive T:  <NONE>\n\n"
        self.assertTrue(whole.startswith(stopped) and b"bytes in T:\\sub\\deeper\n" in whole,
                        whole)
        cases = [
            ("Esc from a file", from_file, b"\x1b", stopped),
            ("Esc from a pipe", from_pipe, b"\x1b", stopped),
            ("another key from a file", from_file, b"x", whole),
            ("another key from a pipe", from_pipe, b"x", whole),
        ]
        for name, source, keys, expected in cases:
            with self.subTest(name):
                done = run(["t:", "/s"], {"T": self.tree}, stdin=source(keys))
                self.assertEqual(up_to_free_space(done.stdout), expected)
                self.assertEqual(done.stderr, b"")
                self.assertEqual(done.returncode, 0)


class Questions(Fixture):
    def test_help_and_version_answer_at_once(self):
        # C maps to nothing: a run that looked at a drive would say so.
        for arguments, expected in ((["--help"], HELP), (["--version"], VERSION)):
            with self.subTest(arguments=arguments):
                done = run(arguments, {"C": self.missing})
                self.assertEqual(done.stdout, expected)
                self.assertEqual(done.stderr, b"")
                self.assertEqual(done.returncode, 0)

    def test_help_fits_a_screen(self):
        lines = HELP.split(b"\n")
        self.assertLessEqual(len(lines), 24)
        self.assertLessEqual(max(len(line) for line in lines), 79)


class StandardDescriptors(Fixture):
    def closed(self, *fds):
        return lambda: [os.close(fd) for fd in fds]

    def test_closed_descriptors_are_no_crash(self):
        full = run(["t:", "/s"], {"T": self.tree}).stdout
        cases = [
            ("stdout closed", (1,)),
            ("stdin closed", (0,)),
            ("stderr closed", (2,)),
            ("all three closed", (0, 1, 2)),
        ]
        for name, fds in cases:
            with self.subTest(name):
                done = subprocess.run(
                    [BINARY, "t:", "/s"], env=environment({"T": self.tree}),
                    stdout=subprocess.PIPE if 1 not in fds else None,
                    stdin=subprocess.DEVNULL if 0 not in fds else None,
                    preexec_fn=self.closed(*fds), timeout=60, start_new_session=True)
                self.assertEqual(done.returncode, 0)
                if 1 not in fds:
                    # With no input every pause goes on at once: the whole run.
                    self.assertEqual(done.stdout.count(b"Serial Port(s)\n"), 1)
                    self.assertEqual(len(done.stdout), len(full))

    def test_a_reader_that_goes_away_is_no_crash(self):
        reader, writer = os.pipe()
        os.close(reader)
        done = run(["t:", "/s"], {"T": self.tree}, stdout=writer)
        os.close(writer)
        self.assertEqual(done.returncode, 0)

    def test_piped_into_head(self):
        zemrath = subprocess.Popen([BINARY, "t:", "/s"], env=environment({"T": self.tree}),
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   start_new_session=True)
        head = subprocess.run(["head", "-1"], stdin=zemrath.stdout, stdout=subprocess.PIPE,
                              timeout=60)
        zemrath.stdout.close()
        self.assertEqual(zemrath.wait(timeout=60), 0)
        self.assertEqual(head.stdout, b"\n")

    def test_a_file_that_cannot_grow_ends_the_run_where_it_stops(self):
        # Past the size limit a write fails with EFBIG (its signal ignored): the file keeps
        # what fitted, and the run says why it stopped.
        for directory in range(40):
            os.makedirs(os.path.join(self.tree, "d%02d" % directory, "x" * 200))
        full = run(["t:", "/s"], {"T": self.tree}).stdout
        self.assertGreater(len(full), 8000)

        def limited():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (4000, 4000))

        with tempfile.TemporaryFile() as report:
            done = run(["t:", "/s"], {"T": self.tree}, stdout=report, preexec_fn=limited)
            report.seek(0)
            self.assertEqual(report.read(), full[:4000])
        self.assertEqual(done.stderr, b"zemrath: write error: File too large\n")
        self.assertEqual(done.returncode, 1)

    def test_a_full_disk_ends_the_run_with_one_line_and_status_one(self):
        for arguments in (["t:", "/s"], ["q:"], ["--help"], ["--version"]):
            with self.subTest(arguments=arguments):
                with open("/dev/full", "wb") as full:
                    done = run(arguments, {"T": self.tree, "Q": self.missing}, stdout=full)
                self.assertEqual(done.returncode, 1)
                self.assertEqual(done.stderr, b"zemrath: write error: No space left on device\n")


class ScreenCursor(Fixture):
    def test_cursor_moves_reach_the_terminal_and_never_the_output(self):
        terminal = TerminalRun(["q:"], {"Q": self.missing})
        self.addCleanup(terminal.close)
        self.assertEqual(os.WEXITSTATUS(terminal.finish()), 0)
        self.assertEqual(terminal.output, BANNER + INVALID)
        # Show the cursor, then column one.
        self.assertIn(b"\x1b[?25h\r", terminal.screen)


if __name__ == "__main__":
    unittest.main()
