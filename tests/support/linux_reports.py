"""The Linux program run on drives given by ZEMRATH_DRIVE_<letter>, and its report, or
the MS-DOS program's screen text, cut into the lines the suites compare."""

import os
import re
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
BINARY = os.environ.get("ZEMRATH_BINARY", os.path.join(HERE, "..", "..", "build", "zemrath"))

# How the Linux program ends its lines and shows its progress, in one place; the DOS
# program always ends them with CR LF.
LINE_END = b"\n"
DOS_LINE_END = b"\r\n"
PROGRESS = b"Reading Disk Information ..."
PAGE_PROMPT = re.compile(rb"Press any key to continue \.\.\.( {40})?")
BANNER_LINES = 4


def report_lines(output, line_end=LINE_END):
    """The output after the banner as a list of text lines. The DOS program's screen
    text holds the progress text and the page prompts too: they are taken out; the
    Linux program's redirected output must hold neither."""
    if line_end == DOS_LINE_END:
        text = PAGE_PROMPT.sub(b"", output.replace(PROGRESS, b""))
    else:
        assert PROGRESS not in output and b"Press any key" not in output, output
        text = output
    return [line.decode("latin-1") for line in text.split(line_end)][BANNER_LINES:]


def disk_part(lines):
    """From the volume line through the free-space line: what the walk and the disk
    figures give, without the machine survey."""
    end = next((i for i, line in enumerate(lines) if line.endswith(" bytes available on disk")),
               len(lines) - 1)
    return lines[:end + 1]


REFUSED = ["Invalid Drive Specified", ""]


def run_with_reason(arguments, drives):
    """The report's lines, and what standard error said: nothing for a run that was not
    refused, one line naming the refused drive for one that was; status 0 either way."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("ZEMRATH_DRIVE_")}
    env.update({"ZEMRATH_DRIVE_" + letter: path for letter, path in drives.items()})
    done = subprocess.run([BINARY, *arguments], env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    lines = report_lines(done.stdout)
    assert done.returncode == 0, done.returncode
    if lines == REFUSED:
        letter = arguments[0][0].upper().encode()
        assert re.fullmatch(rb"zemrath: %s: [^\n]+\n" % letter, done.stderr), done.stderr
    else:
        assert done.stderr == b"", done.stderr
    return lines, done.stderr


def run_zemrath(arguments, drives):
    """The report lines of a run that must end with status 0: nothing on stderr, or the
    one line that names why a drive was refused."""
    return run_with_reason(arguments, drives)[0]
