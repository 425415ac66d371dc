"""An independent count of a host tree, as zemrath should report it, and the parsing of
zemrath's report.

The count follows the rules of the Linux build: every directory is visited once,
breadth first; a name beginning with "." is hidden; symbolic links, devices, fifos and
sockets are files of their lstat size and are never followed; a directory on another
file system than the tree's root is left out; what cannot be read adds nothing. Every
file occupies whole clusters of the root's fragment size (f_frsize), 0 bytes none.
"""

import collections
import os
import re
import resource
import shutil
import stat
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
BINARY = os.environ.get("ZEMRATH_BINARY", os.path.join(HERE, "..", "..", "build", "zemrath"))

Figures = collections.namedtuple(
    "Figures",
    "cluster total_bytes hidden_bytes hidden_files user_bytes user_files directories listing",
)


def occupied(size, cluster):
    return -(-size // cluster) * cluster


def shown(name_bytes):
    """A host name as zemrath prints it: control bytes become "?"."""
    return bytes(b if 0x20 <= b != 0x7F else ord("?") for b in name_bytes)


def count_tree(root, letter=b"T"):
    """The figures of the tree at root (bytes path); listing maps each directory's
    printed path to the bytes of the files directly in it (a Counter of pairs, since
    two directories may print alike)."""
    root = os.fsencode(root)
    volume = os.statvfs(root)
    cluster = volume.f_frsize
    root_device = os.lstat(root).st_dev
    hidden_bytes = hidden_files = user_bytes = user_files = directories = 0
    listing = collections.Counter()
    queue = collections.deque([(root, letter + b":\\")])
    while queue:
        directory, printed = queue.popleft()
        here = 0
        try:
            names = os.listdir(directory)
        except OSError:
            names = []
        for name in names:
            path = os.path.join(directory, name)
            try:
                status = os.lstat(path)
            except OSError:
                continue
            if stat.S_ISDIR(status.st_mode):
                if status.st_dev != root_device:
                    continue
                directories += 1
                separator = b"" if printed.endswith(b":\\") else b"\\"
                queue.append((path, printed + separator + shown(name)))
                continue
            size = occupied(status.st_size, cluster)
            here += size
            if name.startswith(b"."):
                hidden_bytes += size
                hidden_files += 1
            else:
                user_bytes += size
                user_files += 1
        listing[(printed, here)] += 1
    return Figures(cluster, volume.f_blocks * cluster, hidden_bytes, hidden_files, user_bytes,
                   user_files, directories, listing)


def run_zemrath(arguments, drives, user=None, max_open_files=None, timeout=600, settings=None):
    """zemrath with drive letters mapped to directories, as `user`, with at most
    `max_open_files` descriptors and the environment variables `settings` when given."""
    environment = dict(os.environ)
    environment.update(settings or {})
    for letter, directory in drives.items():
        environment["ZEMRATH_DRIVE_" + letter] = os.fsdecode(directory)
    binary, cwd = BINARY, None
    with tempfile.TemporaryDirectory(prefix="zemrath-binary-") as open_to_all:
        if user is not None:
            # The build may lie where the other user cannot go (a clone under /root,
            # mode 700): run a copy from a folder every user can enter.
            os.chmod(open_to_all, 0o755)
            binary = shutil.copy(BINARY, os.path.join(open_to_all, "zemrath"))
            cwd = open_to_all
        return subprocess.run(
            [binary] + arguments, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, env=environment, cwd=cwd, timeout=timeout, check=False,
            user=user, preexec_fn=None if max_open_files is None else lambda: resource.setrlimit(
                resource.RLIMIT_NOFILE, (max_open_files, max_open_files)))


def system_program(name):
    """The path of a system program, also where an ordinary user's PATH does not reach
    (Debian keeps mkfs.ext4 in /usr/sbin); None when it is not installed."""
    return shutil.which(name) or shutil.which(name, path="/usr/local/sbin:/usr/sbin:/sbin")


SUMMARY = [
    (rb"^ *(\d+) bytes total disk space  \((\d+) bytes per cluster\)$",
     ("total_bytes", "cluster")),
    (rb"^ *(\d+) bytes in (\d+) hidden files$", ("hidden_bytes", "hidden_files")),
    (rb"^ *(\d+) bytes in (\d+) user files$", ("user_bytes", "user_files")),
]
LISTED = re.compile(rb"^ *(\d+) bytes in (.:\\.*)$")
COUNTED = re.compile(rb"^(\d+) Disk Subdirectories plus Root Follow$")


def parse_report(output):
    """The figures zemrath printed (fields it did not print stay None)."""
    found = dict.fromkeys(Figures._fields)
    listing = collections.Counter()
    # Redirected, the report holds whole lines only: no progress text, no prompts.
    for line in output.split(b"\n"):
        for pattern, fields in SUMMARY:
            match = re.match(pattern, line)
            if match:
                for field, value in zip(fields, match.groups()):
                    found[field] = int(value)
        match = LISTED.match(line)
        if match:
            listing[(match.group(2), int(match.group(1)))] += 1
        match = COUNTED.match(line)
        if match:
            found["directories"] = int(match.group(1))
    found["listing"] = listing if listing else None
    return Figures(**found)


def disk_part(output):
    """The report up to its free-space line, which other writers to the same file system
    change, as the machine lines change between runs."""
    end = output.find(b" user files\n")
    return output if end < 0 else output[:end]


def make_small_directories(root, tops, subs):
    """`tops` directories of `subs` empty ones each, and in each top one file of its own
    size: a tree whose table and window grow step by step."""
    for top in range(tops):
        for sub in range(subs):
            os.makedirs(os.path.join(root, f"A{top:02d}", f"B{sub:03d}"))
        with open(os.path.join(root, f"A{top:02d}", "data"), "wb") as handle:
            handle.write(b"x" * (top + 1))


def run_with_address_limit(root, threads, limit_kb):
    """`zemrath t: /s` on the tree at `root` with `threads` reading threads, its address
    space limited to `limit_kb` KB as `ulimit -v` does (None: no limit)."""
    environment = dict(os.environ, ZEMRATH_DRIVE_T=root, ZEMRATH_THREADS=str(threads))
    limit = None if limit_kb is None else limit_kb * 1024

    def limited():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    return subprocess.run([BINARY, "t:", "/s"], stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=environment,
                          timeout=60, check=False, preexec_fn=None if limit is None else limited)
