"""FAT disk images for the DOSBox runs, built from a tree description.

A tree description is a list of entries in the order they are created, which on a FAT
volume is also the order in which a directory search returns them:

    dir DOS
    file DOS\\A.TXT 2048
    file IO.SYS 100 HS
    dir SECRET H

Paths are relative to the root and use backslashes; the optional last field of a file or
directory holds its attribute letters (R read-only, H hidden, S system, A archive). The same text,
with the drive's capacity figures added, is what the scripted machine's parity tool
reads, so one description gives both the image and the expected run.

Images are hard disks of 65 cylinders, 16 heads and 63 sectors with one FAT16
partition at LBA 63: DOSBox mounts a hard-disk image only through a partition table.
"""

import dataclasses
import os
import shutil
import struct
import subprocess
import tempfile
import unittest

import dosbox_runner

SECTOR = 512
CYLINDERS, HEADS, SECTORS_PER_TRACK = 65, 16, 63
PARTITION_START = SECTORS_PER_TRACK
DISK_SECTORS = CYLINDERS * HEADS * SECTORS_PER_TRACK
PARTITION_SECTORS = DISK_SECTORS - PARTITION_START
# The imgmount geometry argument for these images.
IMGMOUNT_SIZE = f"{SECTOR},{SECTORS_PER_TRACK},{HEADS},{CYLINDERS}"

ATTRIBUTE_BITS = {"R": 0x01, "H": 0x02, "S": 0x04, "A": 0x20}


@dataclasses.dataclass(frozen=True)
class Entry:
    kind: str  # "dir" or "file"
    path: str  # relative to the root, backslashes
    size: int = 0
    attributes: str = ""

    @property
    def parent(self):
        return self.path.rpartition("\\")[0]

    @property
    def name(self):
        return self.path.rpartition("\\")[2]


@dataclasses.dataclass(frozen=True)
class Capacity:
    sectors_per_cluster: int
    bytes_per_sector: int
    total_clusters: int
    free_clusters: int

    @property
    def cluster_bytes(self):
        return self.sectors_per_cluster * self.bytes_per_sector


def directory(path, attributes=""):
    return Entry("dir", path, 0, attributes)


def file(path, size, attributes=""):
    return Entry("file", path, size, attributes)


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


def _mkfs_fat():
    # Debian keeps it in /usr/sbin, which an ordinary user's PATH leaves out.
    return shutil.which("mkfs.fat") or shutil.which("mkfs.fat", path="/usr/sbin:/sbin") or "mkfs.fat"


def _mtools_environment():
    environment = dict(os.environ)
    # Short names only, so that every entry is one directory slot as DOS made it, and
    # no complaint about a geometry that does not end on a track boundary.
    environment.update(MTOOLS_NO_VFAT="1", MTOOLS_SKIP_CHECK="1", MTOOLS_LOWER_CASE="0")
    return environment


def _mtools(arguments):
    subprocess.run(
        arguments, check=True, env=_mtools_environment(), stdout=subprocess.DEVNULL,
        stderr=subprocess.PIPE,
    )


def _dos_path(path):
    return "::/" + path.replace("\\", "/")


def _runs(entries):
    """Consecutive entries that one mtools call can make together, in order."""
    run = []
    for entry in entries:
        if run and (
            entry.kind != run[0].kind
            or (entry.kind == "file" and entry.parent != run[0].parent)
        ):
            yield run
            run = []
        run.append(entry)
    if run:
        yield run


def _populate(partition, entries, scratch):
    for run in _runs(entries):
        if run[0].kind == "dir":
            _mtools(["mmd", "-i", partition] + [_dos_path(e.path) for e in run])
            continue
        sources = []
        for index, entry in enumerate(run):
            folder = os.path.join(scratch, str(index))
            os.makedirs(folder, exist_ok=True)
            source = os.path.join(folder, entry.name)
            with open(source, "wb") as handle:
                handle.truncate(entry.size)
            sources.append(source)
        target = _dos_path(run[0].parent) + "/" if run[0].parent else "::/"
        _mtools(["mcopy", "-i", partition, "-o"] + sources + [target])
        for source in sources:
            os.remove(source)
    for entry in entries:
        if entry.attributes:
            flags = [f"+{letter.lower()}" for letter in entry.attributes]
            _mtools(["mattrib", "-i", partition] + flags + [_dos_path(entry.path)])


def _partition_table(sectors=PARTITION_SECTORS, kind=0x06):
    def chs(lba):
        cylinder, rest = divmod(lba, HEADS * SECTORS_PER_TRACK)
        head, sector = divmod(rest, SECTORS_PER_TRACK)
        sector += 1
        return bytes([head, sector | ((cylinder >> 2) & 0xC0), cylinder & 0xFF])

    last = PARTITION_START + sectors - 1
    entry = (
        bytes([0x80]) + chs(PARTITION_START) + bytes([kind]) + chs(last)
        + struct.pack("<II", PARTITION_START, sectors)
    )
    mbr = bytearray(SECTOR)
    mbr[446:462] = entry
    mbr[510:512] = b"\x55\xaa"
    return bytes(mbr)


# Fewer clusters than this make a FAT12 volume.
FAT12_CLUSTER_LIMIT = 4085


def read_capacity(image, offset=PARTITION_START * SECTOR):
    """The figures DOS gives for the FAT12 or FAT16 volume at `offset`: clusters counted from
    the boot sector, free ones from the first FAT."""
    with open(image, "rb") as handle:
        handle.seek(offset)
        boot = handle.read(SECTOR)
        (bytes_per_sector, sectors_per_cluster, reserved, fats, root_entries, total16,
         _media, fat_sectors) = struct.unpack_from("<HBHBHHBH", boot, 11)
        total32, fat32_sectors = struct.unpack_from("<II", boot, 32)
        total = total16 or total32
        fat32 = fat_sectors == 0
        fat_sectors = fat_sectors or fat32_sectors
        root_sectors = (root_entries * 32 + bytes_per_sector - 1) // bytes_per_sector
        data_start = reserved + fats * fat_sectors + root_sectors
        clusters = (total - data_start) // sectors_per_cluster
        handle.seek(offset + reserved * bytes_per_sector)
        fat = handle.read(fat_sectors * bytes_per_sector)
    if fat32:
        values = [value & 0x0FFFFFFF for value in struct.unpack_from(f"<{clusters + 2}I", fat)]
    elif clusters < FAT12_CLUSTER_LIMIT:
        values = [(int.from_bytes(fat[n * 3 // 2 : n * 3 // 2 + 2], "little") >> (4 * (n & 1)))
                  & 0xFFF for n in range(clusters + 2)]
    else:
        values = struct.unpack_from(f"<{clusters + 2}H", fat)
    free = sum(1 for value in values[2:] if value == 0)
    return Capacity(sectors_per_cluster, bytes_per_sector, clusters, free)


def build_hard_disk(image, entries, sectors_per_cluster=4, label=None, clusters=None,
                    fat32=False):
    """Writes a 65/16/63 hard-disk image holding `entries`, with a volume label in
    its root when one is given; returns its Capacity. With `clusters`, the partition
    is only as large as that many clusters need (FAT12 below 4,085 of them). A FAT32
    disk has twice the cylinders, for the clusters FAT32 needs at least."""
    fat_bits, sectors, kind, disk_sectors = 16, PARTITION_SECTORS, 0x06, DISK_SECTORS
    extra = []
    if fat32:
        fat_bits, kind, disk_sectors = 32, 0x0C, 2 * DISK_SECTORS
        sectors = disk_sectors - PARTITION_START
    if clusters is not None:
        fat_bits = 12 if clusters < FAT12_CLUSTER_LIMIT else 16
        fat_sectors = -(-(clusters + 2) * fat_bits // 8 // SECTOR)
        # One reserved sector, two FATs, 512 root entries in 32 sectors, the clusters.
        sectors = 1 + 2 * fat_sectors + 32 + clusters * sectors_per_cluster
        kind = 0x01 if fat_bits == 12 else 0x04
        extra = ["-a", "-R", "1", "-f", "2", "-r", "512"]
    with tempfile.TemporaryDirectory() as scratch:
        partition = os.path.join(scratch, "part.img")
        with open(partition, "wb") as handle:
            handle.truncate(sectors * SECTOR)
        subprocess.run(
            [_mkfs_fat(), "-F", str(fat_bits), "-S", str(SECTOR), "-s", str(sectors_per_cluster),
             "-h", str(PARTITION_START), "-g", f"{HEADS}/{SECTORS_PER_TRACK}",
             "-M", "0xF8", "-D", "0x80", "-i", "2EB00001"]
            + extra + (["-n", label] if label else []) + [partition],
            check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
        )
        _populate(partition, entries, scratch)
        with open(image, "wb") as out, open(partition, "rb") as part:
            out.write(_partition_table(sectors, kind))
            out.write(bytes(SECTOR * (PARTITION_START - 1)))
            while chunk := part.read(1 << 20):
                out.write(chunk)
            out.truncate(disk_sectors * SECTOR)
    capacity = read_capacity(image)
    if clusters is not None and capacity.total_clusters != clusters:
        raise AssertionError(f"mkfs.fat made {capacity.total_clusters} clusters, not {clusters}")
    return capacity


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


def _image_at(image, offset):
    return f"{image}@@{offset}" if offset else image


def copy_in(image, paths, offset=PARTITION_START * SECTOR):
    """Copies host files into the root of the volume at `offset`."""
    _mtools(["mcopy", "-i", _image_at(image, offset), "-o"] + list(paths) + ["::/"])


def copy_out(image, folder, offset=PARTITION_START * SECTOR):
    """Copies the files in the root of the volume at `offset` into a host folder."""
    _mtools(["mcopy", "-i", _image_at(image, offset), "-n", "::/*", folder])


def build_floppy(image):
    """An empty 1.44 MB diskette image."""
    if os.path.exists(image):
        os.remove(image)
    subprocess.run(
        [_mkfs_fat(), "-C", "-i", "2EB00002", image, "1440"],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
    )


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
