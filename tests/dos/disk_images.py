"""FAT disk images for the DOSBox runs, and the same trees on the scripted machine.

The images and their tree model come from tests/support/fat_images.py, shared with the
Linux suite; this module adds what only the DOS suite does with them: a tree as the
text the parity tool reads, and the parity tool's output for it.

A tree description, as the parity tool reads it, is one line per entry in the order
they are created, which on a FAT volume is also the order in which a directory search
returns them:

    dir DOS
    file DOS\\A.TXT 2048
    file IO.SYS 100 HS
    dir SECRET H

Paths are relative to the root and use backslashes; the optional last field of a file or
directory holds its attribute letters (R read-only, H hidden, S system, A archive). The
same text, with the drive's capacity figures added, is what the scripted machine's parity
tool reads, so one description gives both the image and the expected run.
"""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

import dosbox_runner  # noqa: E402
from fat_images import (  # noqa: E402,F401  (the names the DOS suite imports from here)
    ATTRIBUTE_BITS, IMGMOUNT_SIZE, PARTITION_SECTORS, PARTITION_START, PLAIN_FIXTURE_TREE,
    SECTOR, Capacity, Dir, File, build_floppy, build_hard_disk, directory, file,
    read_capacity, run_tool, target)


def description_text(entries, capacity=None, unreadable=(), label=None):
    """The description as the parity tool reads it. `unreadable` names directories
    whose search fails where the image is used (DOSBox enters no hidden or system
    directory of an image)."""
    lines = [f"label {label}"] if label else []
    if capacity is not None:
        lines.append(
            f"capacity {capacity.sectors_per_cluster} {capacity.bytes_per_sector} "
            f"{capacity.total_clusters} {capacity.free_clusters}"
        )
    for entry in entries:
        if entry.kind == "dir":
            lines.append(f"dir {entry.path} {entry.attributes}".rstrip())
        else:
            line = f"file {entry.path} {entry.size}"
            lines.append(line + (f" {entry.attributes}" if entry.attributes else ""))
    lines += [f"unreadable {path}" for path in unreadable]
    return "\n".join(lines) + "\n"


def parity_output(entries, capacity, arguments, keys, letter="D", unreadable=(), label=None):
    """What the core prints on the scripted machine given the tree of `entries`, run
    with `arguments` and fed `keys`: the other side of every parity comparison."""
    tool = os.environ.get("ZEMRATH_PARITY_TOOL")
    if not tool:
        raise unittest.SkipTest("ZEMRATH_PARITY_TOOL does not name the parity tool")
    with tempfile.TemporaryDirectory() as work:
        description = os.path.join(work, "tree.txt")
        with open(description, "w") as handle:
            handle.write(description_text(entries, capacity, unreadable, label))
        key_file = os.path.join(work, "keys.txt")
        with open(key_file, "wb") as handle:
            handle.write(keys + dosbox_runner.KEY_PADDING)
        finished = subprocess.run(
            [tool, description, letter, arguments, key_file],
            stdout=subprocess.PIPE, check=True, timeout=60,
        )
    return finished.stdout


def tree_of_folder(folder):
    """The tree description of a folder on the host, parents before their entries."""
    entries = []
    for parent, folders, files in os.walk(folder):
        folders.sort()
        relative = os.path.relpath(parent, folder)
        prefix = "" if relative == "." else relative.replace(os.sep, "\\") + "\\"
        entries += [directory(prefix + name) for name in folders]
        entries += [file(prefix + name, os.path.getsize(os.path.join(parent, name)))
                    for name in sorted(files)]
    return entries


def build_from_folder(image, folder, label=None, size=None):
    """A hard-disk image of a host folder's tree. `size` (bytes per sector, sectors
    per cluster, total clusters, free clusters) is met exactly or refused."""
    entries = tree_of_folder(folder)
    if size is None:
        return build_hard_disk(image, entries, label=label)
    bytes_per_sector, sectors_per_cluster, total, free = size
    capacity = build_hard_disk(image, entries, sectors_per_cluster, label, clusters=total)
    if bytes_per_sector != SECTOR or capacity.free_clusters != free:
        raise AssertionError(f"an image of {folder} cannot have the capacity {size}: {capacity}")
    return capacity


def copy_in(image, paths, offset=PARTITION_START * SECTOR):
    """Copies host files into the root of the volume at `offset`."""
    run_tool(["mcopy", "-i", target(image, offset // SECTOR), "-o"] + list(paths) + ["::/"])


def copy_out(image, folder, offset=PARTITION_START * SECTOR):
    """Copies the files in the root of the volume at `offset` into a host folder."""
    run_tool(["mcopy", "-i", target(image, offset // SECTOR), "-n", "::/*", folder])
