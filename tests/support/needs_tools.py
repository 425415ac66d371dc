"""Runs a test suite only when the programs it needs are installed.

    needs_tools.py PROGRAM=NAME ... -- COMMAND ...

A missing program gives one line, "skipped: NAME not installed", and exit status 77,
which CTest counts as a skip, so the rest of the suite runs. With ZEMRATH_REQUIRE_ALL=1
(as in CI) a missing program fails instead: there every suite must run.
"""

import os
import shutil
import sys

SKIPPED = 77
# Debian keeps mkfs.fat, mkfs.ext4 and friends here, off an ordinary user's PATH.
SYSTEM_PROGRAMS = "/usr/local/sbin:/usr/sbin:/sbin"


def installed(program):
    return shutil.which(program) is not None or \
        shutil.which(program, path=SYSTEM_PROGRAMS) is not None


def missing_names(needs):
    names = []
    for need in needs:
        program, _, name = need.partition("=")
        name = name or program
        if not installed(program) and name not in names:
            names.append(name)
    return names


def main(arguments):
    if "--" not in arguments or arguments.index("--") == len(arguments) - 1:
        print("usage: needs_tools.py PROGRAM=NAME ... -- COMMAND ...", file=sys.stderr)
        return 2
    split = arguments.index("--")
    missing = missing_names(arguments[:split])
    if missing:
        names = ", ".join(missing)
        if os.environ.get("ZEMRATH_REQUIRE_ALL") == "1":
            print(f"failed: {names} not installed, and ZEMRATH_REQUIRE_ALL=1 asks for every "
                  "suite to run", flush=True)
            return 1
        print(f"skipped: {names} not installed", flush=True)
        return SKIPPED
    command = arguments[split + 1:]
    os.execvp(command[0], command)
    return 1  # not reached: execvp replaces this process or raises


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
