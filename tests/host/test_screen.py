"""A long walk seen from the terminal and from the output stream: keys typed while it
runs are neither echoed nor lost, the progress row counts the directories read and
leaves nothing behind, progress stays out of redirected output, and a reader that goes
away ends the walk.

A walk is caught in the act by stopping the program (SIGSTOP) as soon as its progress
text is on the screen; keys typed then meet the terminal in whatever mode the program
left it, and the time it stands still is time for the progress count to come due."""

import fcntl
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

from kb_terminal import BINARY, PROGRESS, PROMPT, TerminalRun, before_the_report, exit_code, steady

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from fat_images import cut_floppy  # noqa: E402

LEVEL_ONE, LEVEL_TWO = 200, 100  # 20,200 subdirectories in two levels
# Beside them a chain of directories: its levels can only be read one after the other,
# however many readers the walk has, so the walk takes a while on any machine.
CHAIN = 2000
DIRECTORIES = LEVEL_ONE * (1 + LEVEL_TWO) + CHAIN
COUNT = re.compile(rb" (\d+) directories(\x08+)")


def require(tool):
    if shutil.which(tool) is None:
        if os.environ.get("ZEMRATH_REQUIRE_ALL") == "1":
            raise AssertionError("%s not installed" % tool)
        raise unittest.SkipTest("%s not installed" % tool)


def environment(drives):
    env = {k: v for k, v in os.environ.items() if not k.startswith("ZEMRATH_DRIVE_")}
    env.update({"ZEMRATH_DRIVE_" + letter: path for letter, path in drives.items()})
    return env


def redirected(arguments, drives):
    done = subprocess.run([BINARY, *arguments], env=environment(drives),
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=60, check=True)
    return done.stdout


def continue_if_there(pid):
    try:
        os.kill(pid, signal.SIGCONT)
    except ProcessLookupError:
        pass


def stopped(pid, timeout=10):
    """Whether the process is in the stopped state (it has not ended first)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            with open("/proc/%d/stat" % pid) as status:
                state = status.read().rsplit(")", 1)[1].split()[0]
        except (FileNotFoundError, ProcessLookupError):
            return False
        if state == "T":
            return True
        if state in ("Z", "X"):
            return False
        time.sleep(0.001)
    return False


def progress_row(screen):
    """The bytes from the progress text to the report's first line."""
    start = screen.index(PROGRESS)
    return screen[start:screen.index(b"\r", start)]


TREES = {}


def setUpModule():
    temporary = TREES["temporary"] = tempfile.mkdtemp(prefix="zemrath-screen-")
    big = TREES["big"] = os.path.join(temporary, "big")
    for i in range(LEVEL_ONE):
        for j in range(LEVEL_TWO):
            os.makedirs(os.path.join(big, "d%03d" % i, "e%03d" % j))
    fd = os.open(big, os.O_RDONLY | os.O_DIRECTORY)
    for _ in range(CHAIN):
        os.mkdir("c", dir_fd=fd)
        inner = os.open("c", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        os.close(fd)
        fd = inner
    os.close(fd)
    TREES["pages"] = os.path.join(temporary, "pages")
    make_long_paths(TREES["pages"])
    TREES["small"] = os.path.join(temporary, "small")
    os.makedirs(os.path.join(TREES["small"], "one"))


def tearDownModule():
    # Deeper than Python's own removal can go.
    subprocess.run(["rm", "-rf", TREES.pop("temporary")], check=True, timeout=120)


class LongWalk(unittest.TestCase):
    """The trees, made once for the whole file: a big one whose walk takes a while, and
    a small one."""

    def setUp(self):
        self.big = TREES["big"]
        self.small = TREES["small"]
        self.scratch = tempfile.mkdtemp(prefix="zemrath-screen-")
        self.addCleanup(shutil.rmtree, self.scratch)


class Tmux:
    """One 80x25 tmux pane that runs zemrath from a shell, which then says how it
    ended; the screen is read back as tmux draws it."""

    def __init__(self, test, arguments, drives, size=(80, 25), shell_line=None):
        """With `shell_line`, the pane runs an interactive shell (job control, prompt
        "$ ") and the line is typed at its prompt; `arguments` are then not used."""
        require("tmux")
        folder = self.folder = tempfile.mkdtemp(prefix="zemrath-tmux-")
        test.addCleanup(shutil.rmtree, folder)
        config = os.path.join(folder, "tmux.conf")
        with open(config, "w") as file:
            # Not the user's login shell, which for a system user is nologin.
            file.write("set -g status off\nset -g default-shell /bin/sh\n")
        self.base = ["tmux", "-S", os.path.join(folder, "socket"), "-f", config]
        # The shell stays, so the screen does too. tmux hands the command to its default
        # shell, which execs into this one: the pane's process is the script's shell,
        # and zemrath its child.
        script = '"$@"; s=$?; echo; echo "status $s"; exec sleep 600'
        command = ["sh", "-c", script, "sh", BINARY, *arguments]
        if shell_line is not None:
            command = ["env", "-u", "ENV", "PS1=$ ", "sh", "-i"]
        subprocess.run(self.base + ["new-session", "-d", "-x", str(size[0]), "-y", str(size[1]),
                                    "-s", "z", "-e", "TERM=xterm"] +
                       ["exec " + self.quote(command)],
                       env=environment(drives), check=True, timeout=10, cwd=folder)
        test.addCleanup(subprocess.run, self.base + ["kill-server"], timeout=10)
        self.shell = int(self.ask("#{pane_pid}"))
        if shell_line is not None:
            deadline = time.monotonic() + 20
            while self.last_row() != b"$":  # the prompt, its blank cut off
                if time.monotonic() > deadline:
                    raise AssertionError("no shell prompt on %r" % self.screen())
            self.type("-l", shell_line)
            self.type("Enter")

    @staticmethod
    def quote(command):
        return " ".join("'" + part.replace("'", "'\\''") + "'" for part in command)

    def ask(self, query):
        return subprocess.run(self.base + ["display-message", "-p", "-t", "z", query],
                              capture_output=True, check=True, timeout=10).stdout.decode().strip()

    def program(self):
        """The pid of zemrath, the shell's child: stopped, it stays stopped, as tmux
        continues only a stopped child of its own."""
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            with open("/proc/%d/task/%d/children" % (self.shell, self.shell)) as children:
                found = children.read().split()
            if found:
                return int(found[0])
            time.sleep(0.001)
        raise AssertionError("zemrath did not start")

    def screen(self, joined=False):
        """The pane's rows; `joined`: a line that wrapped onto the rows below as one."""
        rows = subprocess.run(self.base + ["capture-pane", "-p", "-t", "z"] +
                              (["-J"] if joined else []), capture_output=True,
                              check=True, timeout=10).stdout
        return rows.rstrip(b"\n")

    def last_row(self):
        return self.screen().split(b"\n")[-1]

    def wait_for(self, text, timeout=20):
        deadline = time.monotonic() + timeout
        while text not in self.screen():
            if time.monotonic() > deadline:
                raise AssertionError("no %r on %r" % (text, self.screen()))

    def type(self, *keys):
        subprocess.run(self.base + ["send-keys", "-t", "z", *keys], check=True, timeout=10)

    def finish(self, timeout=60):
        self.wait_for(b"status ", timeout)
        return self.screen()


LONG_PATHS = 70  # directories of the pages tree, their names from 8 to 146 characters


def make_long_paths(root):
    """Names of many lengths, so that at every width some listing lines take one row,
    some two and more: "p00_" and then up to 142 more characters."""
    for i in range(LONG_PATHS):
        os.makedirs(os.path.join(root, "p%02d_" % i + "abcdefghij"[i % 10] * ((i * 37) % 143)))


def listing_lines(report):
    return [line for line in report.split(b"\n") if b" bytes in T:\\" in line]


class PagesOnTheScreen(LongWalk):
    """At each pause the pane is read: every listing line written since the pause
    before stands on the screen, whatever the terminal's size and however many rows
    the line takes."""

    def setUp(self):
        super().setUp()
        self.pages = TREES["pages"]
        self.expected = listing_lines(redirected(["t:", "/s"], {"T": self.pages}))
        self.assertEqual(len(self.expected), 1 + LONG_PATHS)

    def pauses(self, size):
        """The listing lines on the screen at each pause, in the order of the pauses."""
        pane = Tmux(self, ["t:", "/s"], {"T": self.pages}, size=size)
        seen = []
        last = None
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            screen = pane.screen()
            if b"status " in screen:
                return seen, pane.screen(joined=True)
            if pane.last_row().startswith(PROMPT) and screen != last:
                last = screen
                seen.append([line.rstrip() for line in listing_lines(pane.screen(joined=True))])
                pane.type("x")
        self.fail("the listing did not end: %r" % pane.screen())

    def check_pages(self, size):
        seen, end = self.pauses(size)
        self.assertGreater(len(seen), 1)
        shown = [line for page in seen for line in page]
        # Up to the last pause, each line was on the screen at the pause after it.
        written = 0
        for page in seen:
            self.assertTrue(page, seen)
            last_shown = self.expected.index(page[-1])
            for line in self.expected[written:last_shown + 1]:
                self.assertIn(line, page, "scrolled away before its pause at %r" % (size,))
            written = last_shown + 1
        self.assertIn(self.expected[-1], shown + listing_lines(end))
        return seen

    def test_80x25(self):
        seen = self.check_pages((80, 25))
        # The first screen holds 19 rows of listing and no more.
        rows = sum((len(line) - 1) // 80 + 1 for line in seen[0][-19:])
        self.assertLessEqual(rows, 19)

    def test_120x40(self):
        seen = self.check_pages((120, 40))
        self.assertGreater(len(seen[0]), 19)

    def test_40x12(self):
        self.check_pages((40, 12))


class ProgressOnlyOnTheReportsScreen(LongWalk):
    def test_a_pipe_into_cat_or_head_shows_no_progress(self):
        report = redirected(["t:"], {"T": self.small})
        for line, expected in (("%s t: | cat", report),
                               ("%s t: /s | head -5", b"\n".join(report.split(b"\n")[:5]))):
            with self.subTest(line=line):
                pane = Tmux(self, [], {"T": self.small}, size=(80, 50),
                            shell_line=(line % BINARY) + "; echo \"status\" $?")
                screen = pane.finish()
                self.assertNotIn(PROGRESS, screen)
                self.assertIn(steady(expected.rstrip(b"\n")), steady(screen))

    def test_a_reader_of_the_terminal_sees_no_progress(self):
        # Like a pager: it reads the report from the pipe and the keys from the terminal,
        # and draws its own screen; zemrath's rows must not come between.
        pager = os.path.join(self.scratch, "pager.py")
        with open(pager, "w") as file:
            file.write("import os, sys\n"
                       "text = sys.stdin.buffer.read()\n"
                       "tty = os.open('/dev/tty', os.O_RDWR)\n"
                       "os.write(tty, b'\\x1b[H\\x1b[2J' + text.replace(b'\\n', b'\\r\\n')[:1500])\n"
                       "os.write(tty, b'PAGER END')\n"
                       "os.read(tty, 1)\n")
        pane = Tmux(self, [], {"T": self.big},
                    shell_line="%s t: /s | python3 %s; echo \"status\" $?" % (BINARY, pager))
        pane.wait_for(b"PAGER END", timeout=120)
        self.assertNotIn(PROGRESS, pane.screen())
        pane.type("q")
        pane.type("Enter")
        self.assertNotIn(PROGRESS, pane.finish())


class StopAndContinue(LongWalk):
    """An interactive shell with job control: Ctrl-Z stops the run, fg brings it back,
    and the row it stood on is written again whole."""

    def stopped_and_brought_back(self, pane):
        pane.type("C-z")
        pane.wait_for(b"Stopped")
        pane.type("-l", "fg")
        pane.type("Enter")

    def test_at_a_pause_the_prompt_comes_back(self):
        pane = Tmux(self, [], {"T": TREES["pages"]}, shell_line="%s t: /s" % BINARY)
        pane.wait_for(PROMPT)
        self.stopped_and_brought_back(pane)
        deadline = time.monotonic() + 20
        while pane.last_row() != PROMPT:
            self.assertLess(time.monotonic(), deadline, pane.screen())
        # The row above is the shell's "fg" line; the listing goes on from the prompt.
        self.assertIn(b"t: /s", pane.screen().split(b"\n")[-2])
        while b"Serial Port(s)" not in pane.screen():
            self.assertLess(time.monotonic(), deadline + 40, pane.screen())
            if pane.last_row() == PROMPT:
                pane.type("x")
            time.sleep(0.05)

    def test_in_the_walk_the_progress_row_comes_back(self):
        for _ in range(5):
            pane = Tmux(self, [], {"T": self.big}, shell_line="%s t:" % BINARY)
            pane.wait_for(PROGRESS)
            self.stopped_and_brought_back(pane)
            deadline = time.monotonic() + 20
            while not pane.last_row().startswith(PROGRESS):
                if b"bytes total disk space" in pane.screen():
                    break  # the walk ended before the stop: again
                self.assertLess(time.monotonic(), deadline, pane.screen())
            else:
                # The count is behind the text again, not on a row of its own.
                self.assertNotIn(b"\n directories", pane.screen())
                self.assertNotRegex(pane.screen(), rb"\n \d+ directories")
                return
        self.fail("the walk ended before it could be stopped, five times")

    def test_esc_in_the_walk_leaves_the_shell_prompt_on_a_fresh_row(self):
        pane = Tmux(self, [], {"T": self.big}, shell_line="%s t:" % BINARY)
        pane.wait_for(PROGRESS)
        pane.type("Escape")
        deadline = time.monotonic() + 20
        while pane.last_row() != b"$":
            self.assertLess(time.monotonic(), deadline, pane.screen())
        rows = pane.screen().split(b"\n")
        self.assertTrue(rows[-2].startswith(PROGRESS), rows)

    def test_a_run_in_the_background_into_a_file_finishes(self):
        pane = Tmux(self, [], {"T": self.small},
                    shell_line="%s t: /s > out & wait; echo \"status\" $?" % BINARY)
        screen = pane.finish()
        self.assertNotIn(b"Stopped", screen)
        self.assertIn(b"status 0", screen)
        with open(os.path.join(pane.folder, "out"), "rb") as out:
            self.assertEqual(steady(out.read()), steady(redirected(["t:", "/s"],
                                                                   {"T": self.small})))


class KeysTypedDuringTheWalk(LongWalk):
    def caught_walking(self, arguments):
        # On a fast or a busy machine the walk may end before the stop lands: then the
        # whole run is tried again, in a new pane.
        for _ in range(5):
            pane = Tmux(self, arguments, {"T": self.big})
            pid = pane.program()
            pane.wait_for(PROGRESS)
            try:
                os.kill(pid, signal.SIGSTOP)
            except ProcessLookupError:
                continue
            self.addCleanup(continue_if_there, pid)
            if stopped(pid):
                time.sleep(0.1)  # for tmux to draw what came before the stop
                if b" bytes total disk space" not in pane.screen():
                    return pane, pid
            os.kill(pid, signal.SIGKILL)
        self.fail("the walk ended before it could be stopped, five times")

    def test_keys_are_not_shown_and_the_report_stays_in_place(self):
        pane, pid = self.caught_walking(["t:"])
        pane.type("-l", "abc")
        pane.type("Enter")
        pane.type("-l", "defgh")
        time.sleep(0.3)
        banner_and_progress = before_the_report(redirected(["t:"], {"T": self.small}))
        self.assertEqual(pane.screen(), banner_and_progress + PROGRESS)
        os.kill(pid, signal.SIGCONT)
        screen = pane.finish()
        # The report over the progress text and the rows below it, as if nobody typed.
        expected = redirected(["t:"], {"T": self.big}) + b"\nstatus 0"
        self.assertEqual(steady(screen), steady(expected))

    def test_keys_typed_ahead_wait_for_the_walk_to_take_them(self):
        # The walk takes one key after each level: x after the root, Esc after the
        # first level of subdirectories, which ends the run before the report.
        pane, pid = self.caught_walking(["t:"])
        pane.type("x")
        pane.type("Escape")
        time.sleep(0.3)
        os.kill(pid, signal.SIGCONT)
        screen = pane.finish()
        # The progress line is ended, so the shell's next line (here its echo) starts
        # on a row of its own.
        expected = (before_the_report(redirected(["t:"], {"T": self.small})) + PROGRESS +
                    b"\n\nstatus 0")
        self.assertEqual(screen, expected)


class ProgressCount(LongWalk):
    def counted_run(self, columns):
        # A loaded machine may let the walk end before the stop reaches it, with no
        # directory left to show a count at: such a run is made again.
        for _ in range(5):
            run = TerminalRun(["t:"], {"T": self.big}, output_on_screen=True, columns=columns)
            self.addCleanup(run.close)
            run.read_until(PROGRESS)
            os.kill(run.pid, signal.SIGSTOP)
            # Long enough for the count to come due at the next directory.
            time.sleep(0.4)
            os.kill(run.pid, signal.SIGCONT)
            self.assertEqual(exit_code(run.finish()), 0)
            if COUNT.search(progress_row(run.screen)[len(PROGRESS):]):
                break
        return run.screen

    def test_the_count_grows_behind_the_progress_text_and_goes_before_the_report(self):
        row = progress_row(self.counted_run(80))
        self.assertTrue(row.startswith(PROGRESS), row)
        counts = row[len(PROGRESS):]
        # Each count is written behind the progress text and the cursor is put back in
        # front of it; the last one is erased before the report's first line.
        self.assertTrue(counts.endswith(b"\x1b[K"), row)
        found = list(COUNT.finditer(counts[:-3]))
        self.assertTrue(found, row)
        self.assertEqual(b"".join(match.group(0) for match in found), counts[:-3])
        figures = [int(match.group(1)) for match in found]
        self.assertEqual(figures, sorted(figures))
        self.assertLessEqual(figures[-1], 1 + DIRECTORIES)
        for match in found:
            shown = len(match.group(0)) - len(match.group(2))
            self.assertEqual(len(match.group(2)), shown)
            # Never as far as column 55, which the report's first line reaches.
            self.assertLess(len(PROGRESS) + shown, 55)

    def test_a_terminal_that_gives_no_width_still_shows_the_count(self):
        # A serial console may report no size at all: only the row's own limit holds.
        row = progress_row(self.counted_run(0))
        self.assertTrue(COUNT.search(row[len(PROGRESS):]), row)

    def test_no_count_where_the_terminal_has_no_room(self):
        row = progress_row(self.counted_run(40))
        self.assertEqual(row, PROGRESS)


class RedirectedAtATerminal(LongWalk):
    def test_the_file_holds_whole_lines_and_no_progress_reaches_the_screen(self):
        # Column one again before the listing, when there is one, and the summary.
        for arguments, moves in ((["t:"], b"\r"), (["t:", "/s"], b"\r\r")):
            with self.subTest(arguments=arguments):
                master, slave = os.openpty()
                self.addCleanup(os.close, master)
                self.addCleanup(os.close, slave)
                settings_before = termios.tcgetattr(slave)
                with tempfile.TemporaryFile() as report:
                    done = subprocess.run(
                        [BINARY, *arguments], env=environment({"T": self.small}), stdin=slave,
                        stdout=report, stderr=subprocess.PIPE, timeout=60,
                        start_new_session=True,
                        preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
                    report.seek(0)
                    written = report.read()
                self.assertEqual(done.returncode, 0)
                self.assertEqual(done.stderr, b"")
                # No pause waited: no key was typed.
                self.assertEqual(steady(written), steady(redirected(arguments, {"T": self.small})))
                # The cursor shown and put in column one, before the report (and the
                # listing's first, when there is one); the progress is for the screen
                # that shows the report, and this one does not.
                self.assertEqual(os.read(master, 65536), b"\x1b[?25h\r" + moves)
                self.assertEqual(termios.tcgetattr(slave), settings_before)


    def test_a_closed_standard_error_keeps_notes_off_the_screen(self):
        # A 1.44 MB floppy's boot sector and FATs, the rest of the image missing: the
        # run ends with a note on standard error. Closed, standard error is /dev/null,
        # so the terminal, once opened for the cursor, cannot take its place.
        image = cut_floppy()
        path = os.path.join(self.scratch, "short.img")
        with open(path, "wb") as written:
            written.write(image)
        master, slave = os.openpty()
        self.addCleanup(os.close, master)

        def controlling_terminal_and_no_standard_error():
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)
            os.close(2)

        with tempfile.TemporaryFile() as report:
            done = subprocess.run([BINARY, "t:"], env=environment({"T": path}), stdin=slave,
                                  stdout=report, timeout=60, start_new_session=True,
                                  preexec_fn=controlling_terminal_and_no_standard_error)
        os.close(slave)
        self.assertEqual(done.returncode, 0)
        self.assertEqual(os.read(master, 65536), b"\x1b[?25h\r\r")

    def test_into_a_pipe_the_terminal_keeps_the_users_settings(self):
        # Into a pipe (a pager, which sets the terminal its own way) key mode is taken
        # only while a key is looked for, which is in the walk. The listing after the
        # walk fills the pipe nobody reads, and the run waits for its reader with the
        # user's settings in place.
        run = TerminalRun(["t:", "/s"], {"T": self.big})
        self.addCleanup(run.close)
        reader = run.process.stdout.fileno()
        deadline = time.monotonic() + 60
        while struct.unpack("i", fcntl.ioctl(reader, termios.FIONREAD, b"\0" * 4))[0] < 32768:
            self.assertLess(time.monotonic(), deadline, "no listing in the pipe")
            time.sleep(0.01)
        self.assertEqual(run.settings(), run.settings_before)
        self.assertEqual(exit_code(run.finish(timeout=60)), 0)

    def test_a_background_job_keeps_off_the_screen(self):
        reference = redirected(["t:", "/s"], {"T": self.small})
        run = TerminalRun(["t:", "/s"], {"T": self.small}, background=True)
        self.addCleanup(run.close)
        self.assertEqual(exit_code(run.finish()), 0)
        self.assertEqual(steady(run.output), steady(reference))
        self.assertEqual(run.screen, b"")
        self.assertEqual(run.settings(), run.settings_before)


class OutputNobodyReads(LongWalk):
    def directories_read(self, reader_leaves, stream=os.pipe):
        """Runs a listing of the big tree into a pipe (or a socket) under strace; the
        reader takes what `reader_leaves` wants of the output and goes (at once, when
        None). How many directory reads the run made."""
        require("strace")
        log = os.path.join(self.scratch, "calls")
        reader, writer = stream()
        if reader_leaves is None:
            os.close(reader)
        process = subprocess.Popen(
            ["strace", "-f", "-qq", "-e", "trace=getdents64", "-o", log, BINARY, "t:", "/s"],
            env=environment({"T": self.big}), stdin=subprocess.DEVNULL, stdout=writer,
            stderr=subprocess.PIPE, start_new_session=True)
        os.close(writer)
        if reader_leaves is not None:
            self.read_until_leaving(reader, reader_leaves)
        _, errors = process.communicate(timeout=120)
        self.assertEqual(process.returncode, 0)
        self.assertEqual(errors, b"")
        with open(log) as calls:
            return sum(1 for line in calls if "getdents64(" in line)

    def read_until_leaving(self, reader, reader_leaves):
        with os.fdopen(reader, "rb") as stream:
            seen = b""
            while not reader_leaves(seen):
                chunk = stream.read1(4096)
                self.assertTrue(chunk, seen)
                seen += chunk

    def test_a_pipe_left_non_blocking_is_written_whole(self):
        # A shell or a parent may leave the pipe's end non-blocking: once it is full
        # the run waits for room, as it does on any pipe, instead of failing.
        reference = redirected(["t:", "/s"], {"T": self.big})
        reader, writer = os.pipe()
        os.set_blocking(writer, False)
        process = subprocess.Popen([BINARY, "t:", "/s"], env=environment({"T": self.big}),
                                   stdin=subprocess.DEVNULL, stdout=writer,
                                   stderr=subprocess.PIPE)
        os.close(writer)
        deadline = time.monotonic() + 60
        while struct.unpack("i", fcntl.ioctl(reader, termios.FIONREAD, b"\0" * 4))[0] < 32768:
            self.assertLess(time.monotonic(), deadline, "no listing in the pipe")
            time.sleep(0.01)
        time.sleep(0.2)
        with os.fdopen(reader, "rb") as stream:
            output = stream.read()
        _, errors = process.communicate(timeout=120)
        self.assertEqual(errors, b"")
        self.assertEqual(process.returncode, 0)
        self.assertEqual(steady(output), steady(reference))

    def test_a_reader_gone_before_the_run_leaves_the_drive_unread(self):
        self.assertEqual(self.directories_read(None), 0)

    def test_a_reader_gone_during_the_walk_ends_it_quietly(self):
        # What comes before the walk is written when the walk begins; a whole walk
        # reads each directory at least once.
        reads = self.directories_read(lambda seen: seen.endswith(b"<NONE>\n\n"))
        self.assertLess(reads, DIRECTORIES // 2)

    def test_a_socket_whose_reader_goes_ends_as_promptly_as_a_pipe(self):
        def socket_pair():
            ends = socket.socketpair()
            return tuple(end.detach() for end in ends)

        self.assertEqual(self.directories_read(None, socket_pair), 0)
        reads = self.directories_read(lambda seen: seen.endswith(b"<NONE>\n\n"), socket_pair)
        self.assertLess(reads, DIRECTORIES // 2)


if __name__ == "__main__":
    unittest.main()
