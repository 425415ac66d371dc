"""FAT images for the image-drive tests, made with dosfstools, mtools and sfdisk, and
mtools' own view of them (minfo, mdir) to check the program's figures against.

A tree is a list of entries in the order they are made, which on FAT is also the
order in which the directory search returns them:

    Dir("DOS"), File("DOS\\EDIT.COM", 10000), File("IO.SYS", 40000, "HS")

Paths are relative to the root with backslashes; the attribute letters are R, H, S, A.
"""

import dataclasses
import os
import re
import shutil
import struct
import subprocess
import tempfile

SECTOR = 512


@dataclasses.dataclass(frozen=True)
class Dir:
    path: str
    attributes: str = ""


@dataclasses.dataclass(frozen=True)
class File:
    path: str
    size: int
    attributes: str = ""


def tool(name):
    # Debian keeps mkfs.fat and sfdisk in /usr/sbin, outside an ordinary user's PATH.
    return shutil.which(name) or shutil.which(name, path="/usr/sbin:/sbin")


def missing_tools():
    return [name for name in ("mkfs.fat", "mmd", "mcopy", "mattrib", "mlabel", "minfo", "mdir",
                              "sfdisk") if tool(name) is None]


def _environment():
    environment = dict(os.environ)
    # Short names only, each entry one slot as DOS made it; no complaint about a
    # geometry that does not end on a track.
    environment.update(MTOOLS_NO_VFAT="1", MTOOLS_SKIP_CHECK="1", MTOOLS_LOWER_CASE="0")
    return environment


def _run(arguments, **options):
    return subprocess.run(arguments, check=True, env=_environment(), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, **options).stdout


def target(image, offset_sectors=0):
    """The mtools image argument of the volume at `offset_sectors`."""
    return f"{image}@@{offset_sectors * SECTOR}" if offset_sectors else image


def make_volume(image, kilobytes, fat=None, offset_sectors=0, options=()):
    """A FAT volume of `kilobytes` at `offset_sectors` of `image`, which is made (sparse)
    or grown when it is too small."""
    end = offset_sectors * SECTOR + kilobytes * 1024
    if not os.path.exists(image) or os.path.getsize(image) < end:
        with open(image, "ab") as handle:
            handle.truncate(end)
    arguments = [tool("mkfs.fat"), "-i", "2EB00003", "--invariant"]
    if fat:
        arguments += ["-F", str(fat)]
    if offset_sectors:
        arguments += [f"--offset={offset_sectors}", "-h", str(offset_sectors)]
    _run(arguments + list(options) + [image, str(kilobytes)])


def partition(image, lines):
    """Writes a DOS partition table from sfdisk lines ("start,size,type")."""
    _run([tool("sfdisk"), "--no-reread", "--no-tell-kernel", "-q", image],
         input=("label: dos\n" + "\n".join(lines) + "\n").encode())


def _dos_path(path):
    return "::/" + path.replace("\\", "/")


def populate(volume, entries):
    """Makes the entries on the mtools image `volume`, in order."""
    with tempfile.TemporaryDirectory() as scratch:
        for entry in entries:
            if isinstance(entry, Dir):
                _run([tool("mmd"), "-i", volume, _dos_path(entry.path)])
            else:
                source = os.path.join(scratch, entry.path.rpartition("\\")[2])
                with open(source, "wb") as handle:
                    handle.truncate(entry.size)
                _run([tool("mcopy"), "-i", volume, "-o", source, _dos_path(entry.path)])
                os.remove(source)
        for entry in entries:
            if entry.attributes:
                flags = [f"+{letter.lower()}" for letter in entry.attributes]
                _run([tool("mattrib"), "-i", volume] + flags + [_dos_path(entry.path)])


def make_directories(volume, paths):
    """Many directories in few mmd calls."""
    for start in range(0, len(paths), 100):
        _run([tool("mmd"), "-i", volume] + [_dos_path(p) for p in paths[start:start + 100]])


def label(volume, text):
    _run([tool("mlabel"), "-i", volume, "::" + text])


@dataclasses.dataclass(frozen=True)
class MtoolsView:
    bytes_per_sector: int
    sectors_per_cluster: int
    total_clusters: int
    free_bytes: int
    label: str

    @property
    def cluster_bytes(self):
        return self.bytes_per_sector * self.sectors_per_cluster

    @property
    def total_bytes(self):
        return self.total_clusters * self.cluster_bytes


def mtools_view(volume):
    """The volume's figures as minfo and mdir give them."""
    info = _run([tool("minfo"), "-i", volume, "::"]).decode("latin-1")

    def number(name):
        found = re.search(rf"^{name}[:=] *(\d+)", info, re.MULTILINE)
        return int(found.group(1)) if found else 0

    sector = number("sector size")
    per_cluster = number("cluster size")
    total = number("small size") or number("big size")
    fat_sectors = number("sectors per fat") or number("Big fatlen")
    root_sectors = (number("max available root directory slots") * 32 + sector - 1) // sector
    system = number(r"reserved \(boot\) sectors") + number("fats") * fat_sectors + root_sectors
    listing = _run([tool("mdir"), "-a", "-i", volume, "::/"]).decode("latin-1")
    free = re.search(r"([\d ]+) bytes free", listing).group(1).replace(" ", "")
    found_label = re.search(r"Volume in drive : is (.*)", listing)
    return MtoolsView(sector, per_cluster, (total - system) // per_cluster, int(free),
                      found_label.group(1).rstrip() if found_label else "")


# --- Byte surgery for the broken images -------------------------------------------------

def patch(image, offset, data):
    with open(image, "r+b") as handle:
        handle.seek(offset)
        handle.write(data)


def read(image, offset, count):
    with open(image, "rb") as handle:
        handle.seek(offset)
        return handle.read(count)


@dataclasses.dataclass(frozen=True)
class Layout:
    """Where a FAT12 or FAT16 volume keeps its parts, in bytes from its start."""
    fat_bits: int
    fat: int
    root: int
    data: int
    cluster_bytes: int

    def cluster(self, number):
        return self.data + (number - 2) * self.cluster_bytes


def layout(image, start=0):
    boot = read(image, start, 64)
    sector, per_cluster, reserved, fats, root_entries, total16, _, fat_sectors = struct.unpack_from(
        "<HBHBHHBH", boot, 11)
    total = total16 or struct.unpack_from("<I", boot, 32)[0]
    root = (reserved + fats * fat_sectors) * sector
    data = root + root_entries * 32
    clusters = (total - data // sector) // per_cluster
    return Layout(12 if clusters < 4085 else 16, reserved * sector, root, data,
                  sector * per_cluster)


def set_fat_entry(image, lay, cluster, value, copies=2, fat_bytes=None):
    """Sets a FAT16 entry in every copy of the FAT."""
    assert lay.fat_bits == 16
    step = fat_bytes or (lay.root - lay.fat) // copies
    for copy in range(copies):
        patch(image, lay.fat + copy * step + cluster * 2, struct.pack("<H", value))


def find_slot(image, directory_offset, name, slots=512):
    """The offset of the directory slot whose stored 11-byte name is `name`."""
    stored = name.ljust(11).encode() if "." not in name else (
        name.split(".")[0].ljust(8) + name.split(".")[1].ljust(3)).encode()
    data = read(image, directory_offset, slots * 32)
    for slot in range(slots):
        if data[slot * 32:slot * 32 + 11] == stored:
            return directory_offset + slot * 32
    raise KeyError(name)


def slot_cluster(image, slot):
    return struct.unpack("<H", read(image, slot + 26, 2))[0]
