"""The report through the Linux program: the listing's pauses on a terminal, pauses that
cannot wait when no key can come, the exact bytes of a redirected report (whole lines
only, no pauses), and the summary written over the progress text on the screen."""

import fcntl
import os
import re
import select
import subprocess
import tempfile
import termios
import time
import unittest

from kb_terminal import (BINARY, LINE_END, PROGRESS, PROMPT, SCREEN_LINE_END, TerminalRun,
                         before_the_report, exit_code)

COUNT_LINE = b"30 Disk Subdirectories plus Root Follow"
FORTY_BLANKS = b" " * 40
NAMES = ["dir%02d" % i for i in range(30)]
# Lines 1 to 14 of the summary on this machine; the figures are the machine's own.
SUMMARY = re.compile(
    rb"(?P<total>[ \d]+) bytes total disk space  \(\d+ bytes per cluster\)\n"
    rb"(?P<hidden>[ \d]+) bytes in 0 hidden files\n"
    rb"(?P<user>[ \d]+) bytes in 0 user files\n"
    rb"(?P<free>[ \d]+) bytes available on disk\n"
    rb"\n"
    rb"(?P<dos>[ \d]+) kbytes total DOS memory\n"
    rb"(?P<extended>[ \d]+) kbytes extended memory\n"
    rb"\n"
    rb"    80386 CPU Installed  \(\d+mhz approximate speed\)\n"
    rb"    80387 Coprocessor Installed\n"
    rb"        \d Parallel Port\(s\)\n"
    rb"        \d Serial Port\(s\)\n")


def field(figure):
    return b"%9d" % figure


def listing_lines(end=LINE_END):
    """The listing of the fixture: the root, then the thirty empty directories."""
    return [field(0) + b" bytes in D:\\" + end] + [
        field(0) + b" bytes in D:\\" + name.encode() + end for name in NAMES]


def redirected_listing():
    """The listing's bytes in a redirected standard output: whole lines, with no pause
    where the screen has its two."""
    return COUNT_LINE + LINE_END + LINE_END + b"".join(listing_lines()) + LINE_END


def screen_listing():
    """The listing as the screen receives it, from the progress text it covers: a page
    pause after line 19 (prompt, then forty blanks over it), then twelve lines, so a
    final pause behind the closing blank line, which the summary covers."""
    end = SCREEN_LINE_END
    lines = listing_lines(end)
    return (PROGRESS + b"\r" + COUNT_LINE + end + end + b"".join(lines[:19]) + PROMPT + b"\r" +
            FORTY_BLANKS + b"\r" + b"".join(lines[19:]) + end + PROMPT + b"\r")


def processor_seconds(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def environment(drives):
    env = {k: v for k, v in os.environ.items() if not k.startswith("ZEMRATH_DRIVE_")}
    env.update({"ZEMRATH_DRIVE_" + letter: path for letter, path in drives.items()})
    return env


class Fixture(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temporary = tempfile.TemporaryDirectory()
        cls.tree = cls.temporary.name
        for name in reversed(NAMES):
            os.mkdir(os.path.join(cls.tree, name))
        cls.drives = {"D": cls.tree}

    @classmethod
    def tearDownClass(cls):
        cls.temporary.cleanup()

    def assert_summary(self, text):
        """Lines 1 to 14 exactly, each figure right-aligned in nine columns or whole."""
        found = SUMMARY.fullmatch(text)
        self.assertIsNotNone(found, text)
        for name, value in found.groupdict().items():
            self.assertEqual(value, b"%9d" % int(value), name)

    def assert_report_after_listing(self, output):
        """The whole redirected output from the volume line's end to the end."""
        start = len(before_the_report(output))
        listing = redirected_listing()
        self.assertEqual(output[start:start + len(listing)], listing)
        self.assert_summary(output[start + len(listing):])

    def assert_screen_from_progress_text(self, screen):
        """The screen of a listing run with its output on the terminal, from the
        progress text to the end."""
        start = screen.index(PROGRESS)
        expected = screen_listing()
        self.assertEqual(screen[start:start + len(expected)], expected)
        self.assert_summary(screen[start + len(expected):].replace(SCREEN_LINE_END, LINE_END))


class ScreenRun:
    """A run whose controlling terminal is a fresh pseudo-terminal. Standard input and
    output are each the terminal or what the caller gives; everything written to the
    terminal (output and cursor moves alike) is read back as the screen."""

    def __init__(self, arguments, drives, stdin=None, stdout=None):
        self.master, self.slave = os.openpty()
        self.settings_before = termios.tcgetattr(self.slave)
        slave = self.slave

        def take_terminal():
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)

        self.process = subprocess.Popen(
            [BINARY, *arguments], env=environment(drives),
            stdin=self.slave if stdin is None else stdin,
            stdout=self.slave if stdout is None else stdout, stderr=self.slave,
            start_new_session=True, preexec_fn=take_terminal, pass_fds=(self.slave,))
        self.screen = b""

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(timeout=10)
        os.close(self.master)
        os.close(self.slave)

    def _take(self, timeout):
        ready, _, _ = select.select([self.master], [], [], timeout)
        if ready:
            try:
                chunk = os.read(self.master, 65536)
            except OSError:
                return False
            self.screen += chunk
        return True

    def read_until(self, text, count=1, timeout=20):
        deadline = time.monotonic() + timeout
        while self.screen.count(text) < count:
            left = deadline - time.monotonic()
            if left <= 0 or not self._take(left):
                raise AssertionError("no %r on %r" % (text, self.screen))

    def read_for(self, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self._take(deadline - time.monotonic())

    def type(self, keys):
        os.write(self.master, keys)

    def finish(self, timeout=20):
        code = self.process.wait(timeout=timeout)
        self.read_for(0.1)
        return code


class PausesOnATerminal(Fixture):
    def start(self, arguments):
        run = TerminalRun(arguments, self.drives, output_on_screen=True)
        self.addCleanup(run.close)
        return run

    def assert_waiting(self, run, prompts):
        run.read_until(PROMPT, prompts)
        run.read_for(0.5)
        self.assertTrue(run.output.endswith(PROMPT), run.output[-120:])
        self.assertEqual(run.output.count(PROMPT), prompts)
        self.assertIsNone(run.process.poll())

    def test_each_pause_waits_for_a_key_and_the_terminal_comes_back_as_it_was(self):
        run = self.start(["d:", "/s"])
        self.assert_waiting(run, 1)
        run.type(b"x")
        # Thirty directories give 31 lines: the page pause and, 13 lines on, the final one.
        self.assert_waiting(run, 2)
        run.type(b" ")
        self.assertEqual(exit_code(run.finish()), 0)
        self.assertEqual(run.settings(), run.settings_before)
        end = SCREEN_LINE_END
        # The banner, the cursor shown and put in column one, the volume line.
        self.assertTrue(run.screen.startswith(
            end + b"ZEMRATH.EXE [d:] [/s]   where [d:]=drive, [/s] includes sub display" + end +
            b"zemrath 1.1  drive and machine survey  (c) 2026 the zemrath authors" + end + end +
            b"\x1b[?25h\rVolume Name of Drive D:  <NONE>" + end + end + PROGRESS), run.screen)
        self.assert_screen_from_progress_text(run.screen)

    def test_a_pause_waits_without_keeping_a_processor_busy(self):
        run = self.start(["d:", "/s"])
        self.assert_waiting(run, 1)
        before, started = processor_seconds(run.pid), time.monotonic()
        time.sleep(1.0)
        used = processor_seconds(run.pid) - before
        # A busy poll would use the whole second.
        self.assertLess(used, 0.25 * (time.monotonic() - started))
        run.type(b"x")
        run.read_until(PROMPT, 2)
        run.type(b"x")
        self.assertEqual(exit_code(run.finish()), 0)

    def test_piped_into_head_at_a_terminal_no_pause_waits(self):
        # Standard input is the terminal, standard output a pipe into head: nobody sees
        # a prompt there, so no pause waits for a key, and once head has gone the run
        # ends quietly with status 0.
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        settings_before = termios.tcgetattr(slave)
        script = '"$0" d: /s | head -3; echo "${PIPESTATUS[0]}" >&2'

        def take_terminal():
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)

        shell = subprocess.run(
            ["bash", "-c", script, BINARY], env=environment(self.drives), stdin=slave,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True,
            preexec_fn=take_terminal, pass_fds=(slave,), timeout=20)
        self.assertEqual(shell.stdout, b"\n" + b"ZEMRATH.EXE [d:] [/s]   where [d:]=drive, "
                         b"[/s] includes sub display\n" + b"zemrath 1.1  drive and machine "
                         b"survey  (c) 2026 the zemrath authors\n")
        self.assertEqual(shell.stderr, b"0\n")
        self.assertEqual(termios.tcgetattr(slave), settings_before)


class NoKeyCanCome(Fixture):
    def test_pauses_go_on_at_once_when_input_has_ended(self):
        def closed_stdin():
            os.close(0)

        def ended_pipe():
            reader, writer = os.pipe()
            os.close(writer)
            self.addCleanup(os.close, reader)
            return dict(stdin=reader)

        def empty_file():
            file = tempfile.TemporaryFile()
            self.addCleanup(file.close)
            return dict(stdin=file)

        cases = [
            ("from /dev/null", lambda: dict(stdin=subprocess.DEVNULL)),
            ("from an empty file", empty_file),
            ("from a pipe whose writer is gone", ended_pipe),
            ("closed", lambda: dict(stdin=None, preexec_fn=closed_stdin)),
        ]
        for name, streams in cases:
            with self.subTest(name):
                started = time.monotonic()
                done = subprocess.run([BINARY, "d:", "/s"], env=environment(self.drives),
                                      stdout=subprocess.PIPE, timeout=20,
                                      start_new_session=True, **streams())
                self.assertEqual(done.returncode, 0)
                self.assert_report_after_listing(done.stdout)
                self.assertLess(time.monotonic() - started, 10)

    def test_a_terminal_session_with_input_from_dev_null_does_not_wait(self):
        run = ScreenRun(["d:", "/s"], self.drives, stdin=subprocess.DEVNULL,
                        stdout=subprocess.PIPE)
        self.addCleanup(run.close)
        output, _ = run.process.communicate(timeout=20)
        self.assertEqual(run.process.returncode, 0)
        self.assert_report_after_listing(output)
        self.assertEqual(termios.tcgetattr(run.slave), run.settings_before)

    def test_piped_into_head_the_program_ends_with_zero(self):
        done = subprocess.run(
            ["bash", "-c", '"$0" d: /s </dev/null | head -3 >/dev/null; '
             'echo "${PIPESTATUS[0]}"', BINARY],
            env=environment(self.drives), stdout=subprocess.PIPE, timeout=20,
            start_new_session=True)
        self.assertEqual(done.stdout, b"0\n")


class OverTheProgressText(Fixture):
    """With standard output on the terminal, the cursor moves and the text meet on the
    screen: each first line starts at column one of the row it covers."""

    def test_the_summary_covers_the_progress_text(self):
        run = ScreenRun(["d:"], self.drives)
        self.addCleanup(run.close)
        self.assertEqual(run.finish(), 0)
        self.assertIn(PROGRESS + b"\r", run.screen)
        after = run.screen[run.screen.index(PROGRESS) + len(PROGRESS) + 1:]
        # The terminal turns each line end into CR LF; the text is the report's.
        self.assert_summary(after.replace(SCREEN_LINE_END, LINE_END))
        self.assertEqual(termios.tcgetattr(run.slave), run.settings_before)

    def test_the_listing_covers_the_progress_text_and_the_summary_its_last_prompt(self):
        run = ScreenRun(["d:", "/s"], self.drives)
        self.addCleanup(run.close)
        run.read_until(PROMPT)
        run.read_for(0.3)
        self.assertIsNone(run.process.poll())
        run.type(b"x")
        run.read_until(PROMPT, 2)
        run.read_for(0.3)
        self.assertIsNone(run.process.poll())
        run.type(b"x")
        self.assertEqual(run.finish(), 0)
        self.assert_screen_from_progress_text(run.screen)
        self.assertEqual(termios.tcgetattr(run.slave), run.settings_before)


if __name__ == "__main__":
    unittest.main()
