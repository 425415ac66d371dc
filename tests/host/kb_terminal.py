"""zemrath run on a pseudo-terminal: keys are typed on the terminal; standard output
goes to a pipe so that it can be compared byte for byte, or to the terminal itself."""

import fcntl
import os
import re
import select
import signal
import struct
import subprocess
import sys
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BINARY = os.environ.get("ZEMRATH_BINARY", os.path.join(HERE, "..", "..", "build", "zemrath"))
PROGRESS = b"Reading Disk Information ..."
PROMPT = b"Press any key to continue ..."
# How the Linux program ends a line, and how the terminal shows that line end.
LINE_END = b"\n"
SCREEN_LINE_END = b"\r\n"


def before_the_report(redirected):
    """A redirected run's output up to where the report begins: the banner and the
    volume line, which is what a run stopped during the walk leaves."""
    volume = redirected.index(b"Volume Name of Drive ")
    end = redirected.index(LINE_END + LINE_END, volume) + 2 * len(LINE_END)
    return redirected[:end]


def steady(output):
    """The output without the figures that may change from one run to the next: the
    processor speed, and the free space of a disk that others write to."""
    output = re.sub(rb"\(\d+mhz approximate", b"(#mhz approximate", output)
    return re.sub(rb"\n *-?\d+ bytes available on disk", b"\n# bytes available on disk", output)


def is_key_mode(settings):
    return settings[3] & (termios.ICANON | termios.ECHO) == 0


class TerminalRun:
    """One run of zemrath as the foreground job of a fresh terminal session."""

    def __init__(self, arguments, drives, typed_before=b"", output_on_screen=False,
                 columns=None, background=False):
        self.master, self.slave = os.openpty()
        if columns is not None:
            fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, columns, 0, 0))
        self.output_on_screen = output_on_screen
        self.settings_before = termios.tcgetattr(self.slave)
        if typed_before:
            os.write(self.master, typed_before)
        env = {k: v for k, v in os.environ.items() if not k.startswith("ZEMRATH_DRIVE_")}
        for letter, directory in drives.items():
            env["ZEMRATH_DRIVE_" + letter] = directory
        report_read, report_write = os.pipe()
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "kb_session.py"), str(report_write),
             *(["--background"] if background else []), BINARY, *arguments],
            stdin=self.slave, stdout=self.slave if output_on_screen else subprocess.PIPE,
            stderr=self.slave,
            pass_fds=(report_write,), start_new_session=True, env=env)
        os.close(report_write)
        self.report = os.fdopen(report_read, "rb")
        self.pid = int(self.report.readline().split()[1])
        self.output = b""
        self.screen = b""
        self.status = None

    def close(self):
        if self.process.poll() is None:
            os.kill(self.pid, signal.SIGKILL)
        self.process.wait(timeout=10)
        if self.process.stdout:
            self.process.stdout.close()
        self.report.close()
        os.close(self.master)
        os.close(self.slave)

    def settings(self):
        return termios.tcgetattr(self.slave)

    def type(self, keys):
        os.write(self.master, keys)

    def _take(self, timeout):
        """Reads what is there within timeout; False once standard output has ended.
        With the output on the screen, the output is what the screen shows, and it ends
        when the program has."""
        watched = [self.master, self.process.stdout or self.report]
        ready, _, _ = select.select(watched, [], [], timeout)
        if self.master in ready:
            try:
                chunk = os.read(self.master, 65536)
            except OSError:
                chunk = b""
            self.screen += chunk
            if self.output_on_screen:
                self.output += chunk
        if self.report in ready and self.master not in ready:
            return False
        if self.process.stdout in ready:
            chunk = os.read(self.process.stdout.fileno(), 65536)
            if not chunk:
                return False
            self.output += chunk
        return True

    def read_until(self, text, count=1, timeout=20):
        deadline = time.monotonic() + timeout
        while self.output.count(text) < count:
            left = deadline - time.monotonic()
            if left <= 0 or not self._take(left):
                raise AssertionError("no %r in %r" % (text, self.output))

    def read_for(self, seconds):
        """What arrives within the time given, to show that nothing more comes."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if not self._take(deadline - time.monotonic()):
                return

    def wait_for_key_mode(self, timeout=10):
        deadline = time.monotonic() + timeout
        while not is_key_mode(self.settings()):
            if time.monotonic() > deadline:
                raise AssertionError("the terminal never went into key mode")
            time.sleep(0.001)

    def wait_for_stop(self, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with open("/proc/%d/stat" % self.pid) as stat:
                if stat.read().rsplit(")", 1)[1].split()[0] == "T":
                    return
            time.sleep(0.01)
        raise AssertionError("the program did not stop")

    def finish(self, timeout=20):
        """Reads to the end; the wait status of the program."""
        deadline = time.monotonic() + timeout
        while self._take(max(0.0, deadline - time.monotonic())):
            if time.monotonic() > deadline:
                raise AssertionError("the program did not end: %r" % self.output)
        line = self.report.readline()
        self.status = int(line.split()[1])
        self.process.wait(timeout=timeout)
        return self.status


def plain_screen(arguments, drives):
    """What a run with its output on a terminal shows when no key can come (input from
    /dev/null): every pause goes on at once, so the screen has no key in it."""
    master, slave = os.openpty()
    env = {k: v for k, v in os.environ.items() if not k.startswith("ZEMRATH_DRIVE_")}
    env.update({"ZEMRATH_DRIVE_" + letter: path for letter, path in drives.items()})
    process = subprocess.Popen([BINARY, *arguments], stdin=subprocess.DEVNULL, stdout=slave,
                               stderr=slave, env=env, start_new_session=True)
    os.close(slave)
    screen = b""
    while True:
        ready, _, _ = select.select([master], [], [], 20)
        if not ready:
            raise AssertionError("no end of %r" % screen)
        try:
            chunk = os.read(master, 65536)
        except OSError:
            break
        if not chunk:
            break
        screen += chunk
    os.close(master)
    if process.wait(timeout=20) != 0:
        raise AssertionError("the plain run failed")
    return screen


def exit_code(status):
    return os.WEXITSTATUS(status) if os.WIFEXITED(status) else None


def end_signal(status):
    return os.WTERMSIG(status) if os.WIFSIGNALED(status) else None
