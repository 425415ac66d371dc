"""Lints the manual page with one formatter: any message at all is a failure.

    lint_man_page.py groff|mandoc PAGE
"""

import subprocess
import sys

LINTERS = {
    "groff": ["groff", "-ww", "-z", "-man"],
    "mandoc": ["mandoc", "-T", "lint", "-W", "all"],
}


def main(arguments):
    if len(arguments) != 2 or arguments[0] not in LINTERS:
        print("usage: lint_man_page.py groff|mandoc PAGE", file=sys.stderr)
        return 2
    linter, page = arguments
    done = subprocess.run(LINTERS[linter] + [page], capture_output=True, check=False)
    messages = (done.stdout + done.stderr).decode(errors="replace")
    if done.returncode != 0 or messages:
        print(f"{linter} finds fault with {page} (status {done.returncode}):\n{messages}")
        return 1
    print(f"{linter}: {page} is clean")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
