"""Runs ZEMRATH.EXE under DOSBox-X, the WebAssembly build of the npm package
`emulators` (pinned in package.json), headless under Node.

The commands, key files, RUN.BAT and configuration are those of the DOSBox runner,
except that the outputs go to the console between marks (see EMULATOR_FAULT). The
emulator has a file system of its own: the work folder is copied into it and mounted
as C:, every further drive (a directory or an image) is copied into the work folder
first, and dosbox_x_run.js writes the outputs and the files RUN.BAT wrote back out.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

import dosbox_runner as dosbox

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "dosbox_x_run.js")
PACKAGE = os.path.join(HERE, "node_modules", "emulators", "package.json")
OLDEST_NODE = 18


def _node_major():
    node = shutil.which("node")
    if node is None:
        return None
    try:
        version = subprocess.run([node, "--version"], stdout=subprocess.PIPE, text=True,
                                 timeout=30).stdout
    except (OSError, subprocess.SubprocessError):
        return None
    found = re.match(r"v(\d+)\.", version)
    return int(found.group(1)) if found else None


def available():
    """None when DOSBox-X can run, else why not."""
    major = _node_major()
    if major is None or major < OLDEST_NODE:
        return "Node not installed"
    if not os.path.isfile(PACKAGE):
        return "emulators not installed (run npm ci in tests/dos)"
    return None


def _readable(log):
    # A failure inside the emulator quotes its whole one-line script: leave that out.
    text = log.decode("latin-1")
    return "\n".join(line if len(line) < 2000 else line[:200] + " ..." for line in text.split("\n"))


# The emulator itself sometimes fails: a WebAssembly "null function" fault in its DOS
# while it closes a program's redirected standard output at the program's end (about
# one session in eight, with any program; not seen without that redirection). So the
# programs' outputs are kept on the console here, not in files; a session that fails
# all the same has no results at all, and is run again from the start, a few times.
EMULATOR_FAULT = 3  # the runner script's status for it, and for no other failure
SESSION_ATTEMPTS = 8


def _folders(work, mounts):
    """Every folder of the mounted directories, parents first: the emulator is given
    files only, so a folder without files would be missing."""
    folders = []
    for mount in mounts:
        if isinstance(mount, dosbox.LocalMount):
            for parent, _, _ in os.walk(os.path.join(work, mount.directory)):
                folders.append(os.path.relpath(parent, work).replace(os.sep, "\\"))
    return folders


def _session(work, commands, timeout):
    """One attempt: the runner script's status and its log."""
    try:
        finished = subprocess.run(
            ["node", SCRIPT, work, str(timeout)] + dosbox.output_names(commands),
            cwd=HERE, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT, timeout=timeout + 60,
        )
        return finished.returncode, _readable(finished.stdout)
    except subprocess.TimeoutExpired as expired:
        return "no end", _readable(expired.stdout or b"")


def run(commands, machine=dosbox.Machine(), mounts=(), timeout=120, exe=None, programs=()):
    """Runs the commands in one DOSBox-X session; returns one Result per command."""
    faults = []
    for _attempt in range(SESSION_ATTEMPTS):
        with tempfile.TemporaryDirectory(prefix="zemrath-dosx-") as work:
            dosbox.prepare(work, commands, exe, programs, on_console=True)
            placed = [mount.placed(work) for mount in mounts]
            folders = _folders(work, placed)
            with open(os.path.join(work, "dosbox.conf"), "w") as handle:
                # The session stays at the prompt until its files have been fetched;
                # the runner script waits for this line on the console.
                handle.write(dosbox.configuration_text(machine, ".", placed,
                                                       last_line="ECHO ZEMRATH-SESSION-END",
                                                       c_folders=folders))
            status, log = _session(work, commands, timeout)
            if status == EMULATOR_FAULT:
                faults.append(log)
                continue
            if faults:
                # Seen in the test's output, so that a rise in these faults is noticed.
                sys.stderr.write(f"DOSBox-X session run again after {len(faults)} emulator "
                                 "fault(s)\n")
                log = f"(after {len(faults)} emulator faults)\n" + log
            return dosbox.collect(work, commands, "DOSBox-X", status, log)
    raise dosbox.DosboxError(f"DOSBox-X failed {len(faults)} times in a row; last log:\n"
                             + faults[-1])
