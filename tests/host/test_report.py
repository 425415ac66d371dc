"""The report through the Linux program: the listing's pauses on a terminal, pauses that
cannot wait when no key can come, the exact bytes of a redirected report, and the
summary written over the progress text on the screen."""

import fcntl
import os
import re
import select
import subprocess
import tempfile
import termios
import time
import unittest

from kb_terminal import BINARY, PROGRESS, PROMPT, TerminalRun, exit_code

COUNT_LINE = b"30 Disk Subdirectories plus Root Follow\r\n"
FORTY_BLANKS = b" " * 40
NAMES = ["dir%02d" % i for i in range(30)]
# Lines 1 to 14 of the summary on this machine; the figures are the machine's own.
SUMMARY = re.compile(
    rb"(?P<total>[ \d]+) bytes total disk space  \(\d+ bytes per cluster\)\r\n"
    rb"(?P<hidden>[ \d]+) bytes in 0 hidden files\r\n"
    rb"(?P<user>[ \d]+) bytes in 0 user files\r\n"
    rb"(?P<free>[ \d]+) bytes available on disk\r\n"
    rb"\r\n"
    rb"(?P<dos>[ \d]+) kbytes total DOS memory\r\n"
    rb"(?P<extended>[ \d]+) kbytes extended memory\r\n"
    rb"\r\n"
    rb"    80386 CPU Installed  \(\d+mhz approximate speed\)\r\n"
    rb"    80387 Coprocessor Installed\r\n"
    rb"        \d Parallel Port\(s\)\r\n"
    rb"        \d Serial Port\(s\)\r\n")


def field(figure):
    return b"%9d" % figure


def listing_lines():
    """The listing of the fixture: the root, then the thirty empty directories."""
    return [field(0) + b" bytes in D:\\\r\n"] + [
        field(0) + b" bytes in D:\\" + name.encode() + b"\r\n" for name in NAMES]


def redirected_listing():
    """The listing's bytes in a redirected standard output: a page pause after line 19
    (prompt and forty blanks), then twelve lines, so a final pause behind the closing
    blank line."""
    lines = listing_lines()
    return (COUNT_LINE + b"\r\n" + b"".join(lines[:19]) + PROMPT + FORTY_BLANKS +
            b"".join(lines[19:]) + b"\r\n" + PROMPT)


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
        """The whole redirected output from the progress text to the end."""
        start = output.index(PROGRESS) + len(PROGRESS)
        listing = redirected_listing()
        self.assertEqual(output[start:start + len(listing)], listing)
        self.assert_summary(output[start + len(listing):])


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
        run = TerminalRun(arguments, self.drives)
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
        self.assert_report_after_listing(run.output)
        # Column one after the banner, before the count line, twice at the page pause
        # and before the summary; on the screen, never in the output.
        self.assertEqual(run.screen.count(b"\r"), 5, run.screen)
        self.assertNotIn(b"\x1b", run.output)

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

    def test_pauses_wait_behind_a_pipe_that_its_reader_has_left(self):
        # Standard input is the terminal, standard output a pipe into head: the first
        # pause waits; once head has gone, the rest is written into a closed pipe.
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        status_read, status_write = os.pipe()
        script = '"$0" d: /s | head -3; echo "${PIPESTATUS[0]}" >&%d' % status_write

        def take_terminal():
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)

        shell = subprocess.Popen(
            ["bash", "-c", script, BINARY], env=environment(self.drives), stdin=slave,
            stdout=subprocess.PIPE, stderr=slave, start_new_session=True,
            preexec_fn=take_terminal, pass_fds=(slave, status_write))
        os.close(status_write)
        self.addCleanup(shell.wait, 10)
        self.addCleanup(shell.stdout.close)
        head_output = b""
        while head_output.count(b"\n") < 3:
            ready, _, _ = select.select([shell.stdout], [], [], 20)
            self.assertTrue(ready, head_output)
            chunk = os.read(shell.stdout.fileno(), 4096)
            self.assertTrue(chunk, head_output)
            head_output += chunk
        self.assertEqual(head_output, b"\r\n" + b"ZEMRATH.EXE [d:] [/s]   where [d:]=drive, "
                         b"[/s] includes sub display\r\n" + b"zemrath 1.0   disk usage and "
                         b"machine survey   (c) 2026 zemrath team\r\n")
        with os.fdopen(status_read, "rb") as status:
            ready, _, _ = select.select([status], [], [], 0.5)
            self.assertEqual(ready, [], "the program ended without waiting for a key")
            os.write(master, b"x")
            time.sleep(0.2)
            os.write(master, b"y")
            ready, _, _ = select.select([status], [], [], 20)
            self.assertEqual(ready, [status], "the program did not end")
            self.assertEqual(status.read().strip(), b"0")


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
        # The terminal turns each line end into CR CR LF; the text is the report's.
        self.assert_summary(after.replace(b"\r\r\n", b"\r\n"))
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
        screen = run.screen.replace(b"\r\r\n", b"\r\n")
        lines = listing_lines()
        expected = (PROGRESS + b"\r" + COUNT_LINE + b"\r\n" + b"".join(lines[:19]) + PROMPT +
                    b"\r" + FORTY_BLANKS + b"\r" + b"".join(lines[19:]) + b"\r\n" + PROMPT +
                    b"\r")
        start = screen.index(PROGRESS)
        self.assertEqual(screen[start:start + len(expected)], expected)
        self.assert_summary(screen[start + len(expected):])
        self.assertEqual(termios.tcgetattr(run.slave), run.settings_before)


if __name__ == "__main__":
    unittest.main()
