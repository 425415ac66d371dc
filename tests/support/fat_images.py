"""FAT disk images for the Linux and the MS-DOS suites, made with dosfstools, mtools and
sfdisk, and mtools' own view of them (minfo, mdir) to check reported figures against.

A tree is a list of entries in the order they are made, which on FAT is also the order
in which the directory search returns them:

    Dir("DOS"), File("DOS\\EDIT.COM", 10000), File("IO.SYS", 40000, "HS")

Paths are relative to the root with backslashes; the attribute letters are R (read-only),
H (hidden), S (system) and A (archive).

Hard-disk images for DOSBox are of 65 cylinders, 16 heads and 63 sectors with one FAT16
partition at LBA 63: DOSBox mounts a hard-disk image only through a partition table.
"""

import dataclasses
import os
import re
import shutil
import struct
import subprocess
import tempfile

SECTOR = 512
ATTRIBUTE_BITS = {"R": 0x01, "H": 0x02, "S": 0x04, "A": 0x20}


# --- The tree model ----------------------------------------------------------------------

@dataclasses.dataclass(frozen=True)
class Dir:
    path: str
    attributes: str = ""
    kind = "dir"
    size = 0

    @property
    def parent(self):
        return self.path.rpartition("\\")[0]

    @property
    def name(self):
        return self.path.rpartition("\\")[2]


@dataclasses.dataclass(frozen=True)
class File:
    path: str
    size: int
    attributes: str = ""
    kind = "file"

    @property
    def parent(self):
        return self.path.rpartition("\\")[0]

    @property
    def name(self):
        return self.path.rpartition("\\")[2]


def directory(path, attributes=""):
    return Dir(path, attributes)


def file(path, size, attributes=""):
    return File(path, size, attributes)


def without(tree, tops):
    """The tree without the entries in or under the root entries named `tops`."""
    return [e for e in tree if e.path.partition("\\")[0] not in tops]


# Files of every kind a walk tells apart, with 2,048-byte clusters: hidden and system
# ones, zero bytes, exactly one cluster, nested and attributed directories, and the names
# whose listing order is hyphen, letter, backslash, underscore. The DOS suite's images
# leave out the hidden and system directories (ATTRIBUTED_DIRECTORIES), which DOSBox
# does not enter.
FIXTURE_TREE = [
    File("IO.SYS", 40000, "HS"),      # 20 clusters
    File("MSDOS.SYS", 2048, "HSR"),   # exactly one cluster stays one
    File("HIDDEN.DAT", 1, "H"),
    File("SYSTEM.DAT", 0, "S"),       # zero bytes take no cluster
    File("COMMAND.COM", 4096),
    Dir("DOS_X"), Dir("DOSA"), Dir("DOS"), Dir("DOS-2"),
    Dir("HID", "H"), Dir("SYS", "S"),
    File("EMPTY.TXT", 0),
    File("README.TXT", 2049),
    Dir("DOS\\SUB"),
    File("DOS\\EDIT.COM", 10000),
    File("DOS\\ZERO.DAT", 0),
    Dir("DOS\\SUB\\DEEP"),
    File("DOS\\SUB\\NOTE.TXT", 2047),
    File("DOS\\SUB\\DEEP\\LAST.TXT", 6144, "R"),
    File("DOS\\SUB\\DEEP\\HIDE.TXT", 5000, "H"),
    File("DOS-2\\ONE.TXT", 1),
    File("DOS_X\\BIG.BIN", 100000),   # 49 clusters
    File("HID\\IN.TXT", 5000),
    Dir("HID\\DEEP"),
    File("SYS\\S.TXT", 3000, "S"),
]
ATTRIBUTED_DIRECTORIES = ("HID", "SYS")
PLAIN_FIXTURE_TREE = without(FIXTURE_TREE, ATTRIBUTED_DIRECTORIES)

# A 1.44 MB diskette's files: 512-byte clusters, a hidden system file and a nested
# directory.
FLOPPY_TREE = [File("IO.SYS", 22100, "HS"), File("COMMAND.COM", 47845), Dir("DOS"),
               File("DOS\\FORMAT.COM", 12345), File("DOS\\EMPTY", 0), Dir("DOS\\NLS")]


# --- Tools -------------------------------------------------------------------------------

# Debian keeps mkfs.fat and sfdisk in /usr/sbin, outside an ordinary user's PATH.
SYSTEM_PROGRAMS = "/usr/local/sbin:/usr/sbin:/sbin"
TOOLS = ("mkfs.fat", "mmd", "mcopy", "mattrib", "mlabel", "minfo", "mdir", "sfdisk")


def tool(name):
    return shutil.which(name) or shutil.which(name, path=SYSTEM_PROGRAMS)


def missing_tools():
    return [name for name in TOOLS if tool(name) is None]


def mtools_environment():
    environment = dict(os.environ)
    # Short names only, each entry one slot as DOS made it; no complaint about a
    # geometry that does not end on a track.
    environment.update(MTOOLS_NO_VFAT="1", MTOOLS_SKIP_CHECK="1", MTOOLS_LOWER_CASE="0")
    return environment


def run_tool(arguments, **options):
    """Runs a tool by name with the mtools environment; its standard output."""
    return subprocess.run([tool(arguments[0]) or arguments[0]] + list(arguments[1:]),
                          check=True, env=mtools_environment(), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, **options).stdout


# --- Volumes and their contents ----------------------------------------------------------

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
    arguments = ["mkfs.fat", "-i", "2EB00003", "--invariant"]
    if fat:
        arguments += ["-F", str(fat)]
    if offset_sectors:
        arguments += [f"--offset={offset_sectors}", "-h", str(offset_sectors)]
    run_tool(arguments + list(options) + [image, str(kilobytes)])


def _dos_path(path):
    return "::/" + path.replace("\\", "/")


def _runs(entries):
    """Consecutive entries that one mtools call can make together, in order."""
    run = []
    for entry in entries:
        if run and (entry.kind != run[0].kind
                    or (entry.kind == "file" and entry.parent != run[0].parent)):
            yield run
            run = []
        run.append(entry)
    if run:
        yield run


def populate(volume, entries):
    """Makes the entries on the mtools image `volume`, in order, then sets their
    attributes."""
    with tempfile.TemporaryDirectory() as scratch:
        for run in _runs(entries):
            if run[0].kind == "dir":
                make_directories(volume, [e.path for e in run])
                continue
            sources = []
            for index, entry in enumerate(run):
                folder = os.path.join(scratch, str(index))
                os.makedirs(folder, exist_ok=True)
                source = os.path.join(folder, entry.name)
                with open(source, "wb") as handle:
                    handle.truncate(entry.size)
                sources.append(source)
            destination = _dos_path(run[0].parent) + "/" if run[0].parent else "::/"
            run_tool(["mcopy", "-i", volume, "-o"] + sources + [destination])
            for source in sources:
                os.remove(source)
    for entry in entries:
        if entry.attributes:
            flags = [f"+{letter.lower()}" for letter in entry.attributes]
            run_tool(["mattrib", "-i", volume] + flags + [_dos_path(entry.path)])


def make_directories(volume, paths):
    """Many directories in few mmd calls."""
    for start in range(0, len(paths), 100):
        run_tool(["mmd", "-i", volume] + [_dos_path(p) for p in paths[start:start + 100]])


def label(volume, text):
    run_tool(["mlabel", "-i", volume, "::" + text])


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
    info = run_tool(["minfo", "-i", volume, "::"]).decode("latin-1")

    def number(name):
        found = re.search(rf"^{name}[:=] *(\d+)", info, re.MULTILINE)
        return int(found.group(1)) if found else 0

    sector = number("sector size")
    per_cluster = number("cluster size")
    total = number("small size") or number("big size")
    fat_sectors = number("sectors per fat") or number("Big fatlen")
    root_sectors = (number("max available root directory slots") * 32 + sector - 1) // sector
    system = number(r"reserved \(boot\) sectors") + number("fats") * fat_sectors + root_sectors
    listing = run_tool(["mdir", "-a", "-i", volume, "::/"]).decode("latin-1")
    free = re.search(r"([\d ]+) bytes free", listing).group(1).replace(" ", "")
    found_label = re.search(r"Volume in drive : is (.*)", listing)
    return MtoolsView(sector, per_cluster, (total - system) // per_cluster, int(free),
                      found_label.group(1).rstrip() if found_label else "")


# --- The boot sector ---------------------------------------------------------------------

def read(image, offset, count):
    with open(image, "rb") as handle:
        handle.seek(offset)
        return handle.read(count)


def patch(image, offset, data):
    with open(image, "r+b") as handle:
        handle.seek(offset)
        handle.write(data)


@dataclasses.dataclass(frozen=True)
class Layout:
    """A volume's boot sector figures, and where it keeps its parts, in bytes from its
    start."""
    bytes_per_sector: int
    sectors_per_cluster: int
    fat_count: int
    fat_sectors: int
    clusters: int
    fat_bits: int
    fat: int
    root: int
    data: int

    @property
    def cluster_bytes(self):
        return self.bytes_per_sector * self.sectors_per_cluster

    def cluster(self, number):
        return self.data + (number - 2) * self.cluster_bytes


def layout(image, start=0):
    """The boot sector of the volume at byte `start` of `image`, parsed."""
    boot = read(image, start, SECTOR)
    (sector, per_cluster, reserved, fats, root_entries, total16, _media,
     fat16_sectors) = struct.unpack_from("<HBHBHHBH", boot, 11)
    total = total16 or struct.unpack_from("<I", boot, 32)[0]
    fat_sectors = fat16_sectors or struct.unpack_from("<I", boot, 36)[0]
    root = (reserved + fats * fat_sectors) * sector
    root_sectors = (root_entries * 32 + sector - 1) // sector
    data = root + root_sectors * sector
    clusters = (total - data // sector) // per_cluster
    bits = 12 if clusters < 4085 else 16 if clusters < 65525 else 32
    return Layout(sector, per_cluster, fats, fat_sectors, clusters, bits, reserved * sector,
                  root, data)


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


# --- Partition tables --------------------------------------------------------------------

def partition(image, lines):
    """Writes a DOS partition table from sfdisk lines ("start,size,type")."""
    run_tool(["sfdisk", "--no-reread", "--no-tell-kernel", "-q", image],
             input=("label: dos\n" + "\n".join(lines) + "\n").encode())


@dataclasses.dataclass(frozen=True)
class Geometry:
    cylinders: int
    heads: int
    sectors_per_track: int

    @property
    def sectors(self):
        return self.cylinders * self.heads * self.sectors_per_track

    def chs(self, lba):
        """The three CHS bytes of a partition entry for sector `lba`."""
        cylinder, rest = divmod(lba, self.heads * self.sectors_per_track)
        head, sector = divmod(rest, self.sectors_per_track)
        sector += 1
        return bytes([head, sector | ((cylinder >> 2) & 0xC0), cylinder & 0xFF])


def master_boot_record(geometry, start, sectors, kind=0x06):
    """A master boot record with one active partition of `kind`, with CHS addresses
    as DOS reads them."""
    last = start + sectors - 1
    entry = (bytes([0x80]) + geometry.chs(start) + bytes([kind]) + geometry.chs(last)
             + struct.pack("<II", start, sectors))
    mbr = bytearray(SECTOR)
    mbr[446:462] = entry
    mbr[510:512] = b"\x55\xaa"
    return bytes(mbr)


# --- Hard disks and diskettes for DOSBox ---------------------------------------------------

DOSBOX_DISK = Geometry(65, 16, 63)
PARTITION_START = DOSBOX_DISK.sectors_per_track
PARTITION_SECTORS = DOSBOX_DISK.sectors - PARTITION_START
# The imgmount geometry argument for these images.
IMGMOUNT_SIZE = (f"{SECTOR},{DOSBOX_DISK.sectors_per_track},{DOSBOX_DISK.heads},"
                 f"{DOSBOX_DISK.cylinders}")


@dataclasses.dataclass(frozen=True)
class Capacity:
    sectors_per_cluster: int
    bytes_per_sector: int
    total_clusters: int
    free_clusters: int

    @property
    def cluster_bytes(self):
        return self.sectors_per_cluster * self.bytes_per_sector


# Fewer clusters than this make a FAT12 volume.
FAT12_CLUSTER_LIMIT = 4085


def read_capacity(image, offset=PARTITION_START * SECTOR):
    """The figures DOS gives for the FAT12, FAT16 or FAT32 volume at `offset`: clusters
    counted from the boot sector, free ones from the first FAT."""
    parts = layout(image, offset)
    fat = read(image, offset + parts.fat, parts.fat_sectors * parts.bytes_per_sector)
    count = parts.clusters + 2
    # A FAT32 volume keeps its FAT's size in the 32-bit field alone.
    if struct.unpack_from("<H", read(image, offset + 22, 2))[0] == 0:
        values = [value & 0x0FFFFFFF for value in struct.unpack_from(f"<{count}I", fat)]
    elif parts.clusters < FAT12_CLUSTER_LIMIT:
        values = [(int.from_bytes(fat[n * 3 // 2: n * 3 // 2 + 2], "little") >> (4 * (n & 1)))
                  & 0xFFF for n in range(count)]
    else:
        values = struct.unpack_from(f"<{count}H", fat)
    free = sum(1 for value in values[2:] if value == 0)
    return Capacity(parts.sectors_per_cluster, parts.bytes_per_sector, parts.clusters, free)


def build_hard_disk(image, entries, sectors_per_cluster=4, label=None, clusters=None,
                    fat32=False):
    """Writes a 65/16/63 hard-disk image holding `entries`, with a volume label in its
    root when one is given; returns its Capacity. With `clusters`, the partition is only
    as large as that many clusters need (FAT12 below 4,085 of them). A FAT32 disk has
    twice the cylinders, for the clusters FAT32 needs at least."""
    geometry = DOSBOX_DISK
    fat_bits, sectors, kind, disk_sectors = 16, PARTITION_SECTORS, 0x06, geometry.sectors
    extra = []
    if fat32:
        fat_bits, kind, disk_sectors = 32, 0x0C, 2 * geometry.sectors
        sectors = disk_sectors - PARTITION_START
    if clusters is not None:
        fat_bits = 12 if clusters < FAT12_CLUSTER_LIMIT else 16
        fat_sectors = -(-(clusters + 2) * fat_bits // 8 // SECTOR)
        # One reserved sector, two FATs, 512 root entries in 32 sectors, the clusters.
        sectors = 1 + 2 * fat_sectors + 32 + clusters * sectors_per_cluster
        kind = 0x01 if fat_bits == 12 else 0x04
        extra = ["-a", "-R", "1", "-f", "2", "-r", "512"]
    with tempfile.TemporaryDirectory() as scratch:
        volume = os.path.join(scratch, "part.img")
        with open(volume, "wb") as handle:
            handle.truncate(sectors * SECTOR)
        run_tool(["mkfs.fat", "-F", str(fat_bits), "-S", str(SECTOR),
                  "-s", str(sectors_per_cluster), "-h", str(PARTITION_START),
                  "-g", f"{geometry.heads}/{geometry.sectors_per_track}",
                  "-M", "0xF8", "-D", "0x80", "-i", "2EB00001"]
                 + extra + (["-n", label] if label else []) + [volume])
        populate(volume, entries)
        with open(image, "wb") as out, open(volume, "rb") as part:
            out.write(master_boot_record(geometry, PARTITION_START, sectors, kind))
            out.write(bytes(SECTOR * (PARTITION_START - 1)))
            while chunk := part.read(1 << 20):
                out.write(chunk)
            out.truncate(disk_sectors * SECTOR)
    capacity = read_capacity(image)
    if clusters is not None and capacity.total_clusters != clusters:
        raise AssertionError(f"mkfs.fat made {capacity.total_clusters} clusters, not {clusters}")
    return capacity


def build_floppy(image):
    """An empty 1.44 MB diskette image."""
    if os.path.exists(image):
        os.remove(image)
    run_tool(["mkfs.fat", "-C", "-i", "2EB00002", image, "1440"])


def cut_floppy():
    """A 1.44 MB floppy's boot sector and FATs and an empty root, the data missing: a
    volume shorter than its boot sector claims."""
    boot = bytearray(SECTOR)
    boot[0:3] = b"\xeb\x3c\x90"
    struct.pack_into("<HBHBHHBH", boot, 11, SECTOR, 1, 1, 2, 224, 2880, 0xF0, 9)
    boot[510:512] = b"\x55\xaa"
    floppy = bytearray(33 * SECTOR)
    floppy[0:SECTOR] = boot
    for at in (SECTOR, 10 * SECTOR):
        floppy[at:at + 3] = b"\xf0\xff\xff"
    return floppy
