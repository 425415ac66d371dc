"""Runs a program as the foreground job of a terminal session, the way a job-control
shell would, but without ever touching the terminal's settings.

    python3 kb_session.py REPORT_FD [--background] PROGRAM [ARGUMENT ...]

Standard input must be the terminal, and this process the leader of a new session.
The terminal becomes the session's controlling terminal; the program runs in a
process group of its own that owns the terminal, so Ctrl-C and Ctrl-Z typed there reach
it alone, and a stop is a real stop (the group has a parent in the session). On
REPORT_FD this writes "pid N" once the program runs and "status N" (the raw wait
status) when it has ended. With --background the program's group never gets the
terminal, as a job started with "&".
"""

import fcntl
import os
import resource
import signal
import sys
import termios


def main():
    report = int(sys.argv[1])
    program = sys.argv[2:]
    background = program[0] == "--background"
    if background:
        program = program[1:]
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)
    pid = os.fork()
    if pid == 0:
        os.close(report)
        os.setpgid(0, 0)
        # A quit signal must not leave a core file behind.
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
        signal.signal(signal.SIGTTOU, signal.SIG_IGN)
        if not background:
            os.tcsetpgrp(0, os.getpgrp())
        for number in (signal.SIGTTOU, signal.SIGPIPE, signal.SIGINT):
            signal.signal(number, signal.SIG_DFL)
        os.execv(program[0], program)
    os.write(report, b"pid %d\n" % pid)
    # The leader must outlive the job: its end would hang up the terminal.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    signal.signal(signal.SIGHUP, signal.SIG_IGN)
    while True:
        _, status = os.waitpid(pid, 0)
        if os.WIFEXITED(status) or os.WIFSIGNALED(status):
            break
    os.write(report, b"status %d\n" % status)


if __name__ == "__main__":
    main()
