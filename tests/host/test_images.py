"""FAT disk images as drives of the Linux program: images made here with dosfstools,
mtools and sfdisk, the report checked against mtools' own view and against the files
put there, broken images as input, and the same images under ZEMRATH.EXE in DOSBox."""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

import fat_images as fat
from fat_images import Dir, File
from kb_terminal import BINARY

if fat.missing_tools():
    if os.environ.get("ZEMRATH_REQUIRE_ALL") == "1":
        raise AssertionError(f"missing: {' '.join(fat.missing_tools())}")
    print(f"skipped: {fat.missing_tools()[0]} not installed")
    sys.exit(77)

# How the Linux program ends its lines and shows its progress, in one place; the DOS
# program always ends them with CR LF.
LINE_END = b"\n"
DOS_LINE_END = b"\r\n"
PROGRESS = b"Reading Disk Information ..."
PAGE_PROMPT = re.compile(rb"Press any key to continue \.\.\.( {40})?")
BANNER_LINES = 4
INVALID = ["Invalid Drive Specified", ""]
FLOPPY = ["Cannot check floppy drives", ""]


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


def run_with_reason(arguments, drives):
    """The report's lines, and what standard error said: nothing for a run that was not
    refused, one line naming the refused drive for one that was."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("ZEMRATH_DRIVE_")}
    env.update({"ZEMRATH_DRIVE_" + letter: path for letter, path in drives.items()})
    done = subprocess.run([BINARY, *arguments], env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    lines = report_lines(done.stdout)
    assert done.returncode == 0, done.returncode
    if lines == INVALID:
        letter = arguments[0][0].upper().encode()
        assert re.fullmatch(rb"zemrath: %s: [^\n]+\n" % letter, done.stderr), done.stderr
    else:
        assert done.stderr == b"", done.stderr
    return lines, done.stderr


def run_zemrath(arguments, drives):
    return run_with_reason(arguments, drives)[0]


def report(image, arguments="d: /s"):
    return disk_part(run_zemrath(arguments.split(), {"D": image}))


def expected_report(name, view, hidden, user, listing=None, letter="D"):
    """The disk part of a report: `hidden` and `user` are (bytes, files), `listing` the
    (bytes, path) lines in their order, root first; `view` gives the disk figures."""
    lines = [f"Volume Name of Drive {letter}:  {name}", ""]
    if listing is not None:
        lines += [f"{len(listing) - 1} Disk Subdirectories plus Root Follow", ""]
        lines += [f"{size:9d} bytes in {path}" for size, path in listing]
        lines.append("")
    return lines + [
        f"{view.total_bytes:9d} bytes total disk space  ({view.cluster_bytes} bytes per cluster)",
        f"{hidden[0]:9d} bytes in {hidden[1]} hidden files",
        f"{user[0]:9d} bytes in {user[1]} user files",
        f"{view.free_bytes:9d} bytes available on disk",
    ]


class ImageCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="zemrath-fat-")
        cls.addClassCleanup(cls.scratch.cleanup)

    @classmethod
    def path(cls, name):
        return os.path.join(cls.scratch.name, name)


# Files of every kind a walk tells apart, with 2,048-byte clusters: hidden and system
# ones, zero bytes, exactly one cluster, nested and attributed directories, and the
# names whose listing order is hyphen, letter, backslash, underscore.
FAT16_TREE = [
    File("IO.SYS", 40000, "HS"),
    File("MSDOS.SYS", 2048, "HSR"),
    File("HIDDEN.DAT", 1, "H"),
    File("SYSTEM.DAT", 0, "S"),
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
    File("DOS_X\\BIG.BIN", 100000),
    File("HID\\IN.TXT", 5000),
    Dir("HID\\DEEP"),
    File("SYS\\S.TXT", 3000, "S"),
]
FAT16_LISTING = [
    (53248, "D:\\"),
    (10240, "D:\\DOS"),
    (2048, "D:\\DOS-2"),
    (0, "D:\\DOSA"),
    (2048, "D:\\DOS\\SUB"),
    (12288, "D:\\DOS\\SUB\\DEEP"),
    (100352, "D:\\DOS_X"),
    (6144, "D:\\HID"),
    (0, "D:\\HID\\DEEP"),
    (4096, "D:\\SYS"),
]
FAT16_HIDDEN = (55296, 6)
FAT16_USER = (135168, 10)


class Fat16WithLabel(ImageCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.image = cls.path("fat16.img")
        fat.make_volume(cls.image, 16384, fat=16, options=["-s", "4"])
        fat.populate(cls.image, FAT16_TREE)
        fat.label(cls.image, "ZEMDISK")
        cls.view = fat.mtools_view(cls.image)

    def test_report_with_listing(self):
        self.assertEqual(self.view.label, "ZEMDISK")
        self.assertEqual(self.view.cluster_bytes, 2048)
        self.assertEqual(report(self.image),
                         expected_report("ZEMDISK", self.view, FAT16_HIDDEN, FAT16_USER,
                                         FAT16_LISTING))

    def test_report_without_listing(self):
        self.assertEqual(report(self.image, "D:"),
                         expected_report("ZEMDISK", self.view, FAT16_HIDDEN, FAT16_USER))

    def test_figures_agree_with_the_files_put_there(self):
        # Each file in whole clusters, 0 bytes taking none: the same sum as the listing.
        files = [e for e in FAT16_TREE if isinstance(e, File)]
        clusters = sum(-(-e.size // 2048) for e in files)
        self.assertEqual(clusters * 2048, FAT16_HIDDEN[0] + FAT16_USER[0])
        self.assertEqual(len(files), FAT16_HIDDEN[1] + FAT16_USER[1])
        self.assertEqual(sum(size for size, _ in FAT16_LISTING), clusters * 2048)

    def test_lower_case_letter_and_partition_suffix_of_a_bare_volume(self):
        self.assertEqual(report(self.image, "d:"), report(self.image, "D:"))
        self.assertEqual(run_zemrath(["d:"], {"D": self.image + "@1"}), INVALID)


class Fat12Floppy(ImageCase):
    TREE = [File("IO.SYS", 22100, "HS"), File("COMMAND.COM", 47845), Dir("DOS"),
            File("DOS\\FORMAT.COM", 12345), File("DOS\\EMPTY", 0), Dir("DOS\\NLS")]

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.image = cls.path("floppy.img")
        fat.make_volume(cls.image, 1440)
        fat.populate(cls.image, cls.TREE)
        cls.view = fat.mtools_view(cls.image)

    def test_as_drive_a_refused(self):
        self.assertEqual(run_zemrath(["a:", "/s"], {"A": self.image}), FLOPPY)
        # The probe comes first: a diskette image that cannot be read is no drive.
        unreadable = self.path("unreadable.img")
        with open(unreadable, "wb") as handle:
            handle.write(bytes(1474560))
        self.assertEqual(run_zemrath(["a:", "/s"], {"A": unreadable}), INVALID)

    def test_as_drive_d_the_full_report(self):
        self.assertEqual((self.view.cluster_bytes, self.view.total_clusters), (512, 2847))
        listing = [(70656, "D:\\"), (12800, "D:\\DOS"), (0, "D:\\DOS\\NLS")]
        self.assertEqual(report(self.image),
                         expected_report("<NONE>", self.view, (22528, 1), (60928, 3), listing))


    def test_block_device_reads_as_its_image(self):
        # A read-only loop device over the image, where this machine lets one be made.
        losetup = shutil.which("losetup") or shutil.which("losetup", path="/usr/sbin:/sbin")
        if os.geteuid() != 0 or losetup is None:
            self.skipTest("making a loop device needs root and losetup")
        made = subprocess.run([losetup, "--find", "--show", "--read-only", self.image],
                              capture_output=True, text=True)
        if made.returncode != 0:
            self.skipTest("no loop device: " + made.stderr.strip())
        device = made.stdout.strip()
        self.addCleanup(subprocess.run, [losetup, "--detach", device], check=False)
        self.assertEqual(report(device), report(self.image))
        self.assertEqual(report(device)[0], "Volume Name of Drive D:  <NONE>")


class Fat32ManyDirectories(ImageCase):
    """More than 500 directories, beyond the table of the DOS program."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.image = cls.path("fat32.img")
        fat.make_volume(cls.image, 40960, fat=32, options=["-s", "1"])
        cls.tops = [f"T{t:02d}" for t in range(26)]
        paths = cls.tops + [f"{top}\\S{s:02d}" for top in cls.tops for s in range(20)]
        fat.make_directories(cls.image, paths)
        fat.populate(cls.image, [File("T07\\S13\\A.BIN", 1000), File("T25\\Z.BIN", 513)])
        cls.paths = paths
        cls.view = fat.mtools_view(cls.image)

    def test_every_directory_listed_in_path_order(self):
        listing = [(0, "D:\\")] + sorted(
            ({"T07\\S13": 1024, "T25": 1024}.get(p, 0), "D:\\" + p) for p in self.paths)
        listing = sorted(listing, key=lambda line: line[1].encode())
        self.assertEqual(len(listing), 547)
        self.assertEqual(report(self.image),
                         expected_report("<NONE>", self.view, (0, 0), (2048, 2), listing))


class Fat32Beyond4GB(ImageCase):
    def test_total_shown_in_full(self):
        image = self.path("large.img")
        fat.make_volume(image, 5 * 1024 * 1024, fat=32, options=["-s", "8"])
        fat.populate(image, [File("ONE.TXT", 1)])
        view = fat.mtools_view(image)
        self.assertGreater(view.total_bytes, 1 << 32)
        self.assertEqual(report(image, "D:"),
                         expected_report("<NONE>", view, (0, 0), (4096, 1)))


class PartitionedDisk(ImageCase):
    """Two primary FAT partitions and a logical one in an extended partition, then a
    logical partition that is not FAT."""

    VOLUMES = {1: (2048, 8192, 16, "PRIMARY1", "2"), 2: (18432, 4096, 12, "PRIMARY2", "4"),
               5: (28672, 8192, 16, "LOGICAL5", "2")}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.image = cls.path("disk.img")
        with open(cls.image, "wb") as handle:
            handle.truncate(40 * 1024 * 1024)
        fat.partition(cls.image, ["start=2048, size=16384, type=6",
                                  "start=18432, size=8192, type=1",
                                  "start=26624, size=55296, type=5",
                                  "start=28672, size=16384, type=6",
                                  "start=47104, size=8192, type=83"])
        cls.views = {}
        for number, (start, kilobytes, bits, name, per_cluster) in cls.VOLUMES.items():
            fat.make_volume(cls.image, kilobytes, fat=bits, offset_sectors=start,
                            options=["-s", per_cluster])
            volume = fat.target(cls.image, start)
            fat.populate(volume, [File(f"P{number}.TXT", 100 * number)] * 1 +
                         [Dir(f"IN{number}")])
            fat.label(volume, name)
            cls.views[number] = fat.mtools_view(volume)

    def expected(self, number):
        name, view = self.VOLUMES[number][3], self.views[number]
        listing = [(view.cluster_bytes, "D:\\"), (0, f"D:\\IN{number}")]
        return expected_report(name, view, (0, 0), (view.cluster_bytes, 1), listing)

    def test_each_partition_by_number_and_the_first_by_default(self):
        for suffix, number in (("", 1), ("@1", 1), ("@2", 2), ("@5", 5)):
            with self.subTest(suffix=suffix):
                self.assertEqual(report(self.image + suffix), self.expected(number))

    def test_partitions_without_a_fat_volume_are_invalid_drives(self):
        for suffix in ("@3", "@4", "@6", "@7", "@0", "@x"):
            with self.subTest(suffix=suffix):
                self.assertEqual(run_zemrath(["d:"], {"D": self.image + suffix}), INVALID)


# --- Broken images ---------------------------------------------------------------------

# 512-byte clusters, so that a directory of 30 files takes two clusters.
BASE_TREE = ([Dir("A"), File("A\\X.TXT", 100), Dir("B")] +
             [File(f"B\\F{n:02d}.TXT", 1) for n in range(30)] +
             [Dir("A\\DEEP"), File("TOP.TXT", 1)])


def base_lines(view, b_files=30, b_name="D:\\B", root_files=1):
    listing = [(512 * root_files, "D:\\"), (512, "D:\\A"), (0, "D:\\A\\DEEP"),
               (512 * b_files, b_name)]
    listing = [listing[0]] + sorted(listing[1:], key=lambda line: line[1].encode("latin-1"))
    files = 1 + b_files + root_files
    return expected_report("<NONE>", view, (0, 0), (512 * files, files), listing)


class BrokenImages(ImageCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.base = cls.path("base.img")
        fat.make_volume(cls.base, 8192, fat=16, options=["-s", "1"])
        fat.populate(cls.base, BASE_TREE)
        cls.view = fat.mtools_view(cls.base)
        cls.lay = fat.layout(cls.base)
        cls.b_slot = fat.find_slot(cls.base, cls.lay.root, "B")
        cls.b_cluster = fat.slot_cluster(cls.base, cls.b_slot)
        cls.a_cluster = fat.slot_cluster(cls.base, fat.find_slot(cls.base, cls.lay.root, "A"))
        cls.b_second = struct.unpack("<H", fat.read(cls.base, cls.lay.fat + 2 * cls.b_cluster,
                                                     2))[0]

    def copy(self):
        """A fresh copy of the intact image, to damage."""
        image = self.path(f"case-{self.id().rsplit('.', 1)[1]}-{self.copies}.img")
        self.copies += 1
        shutil.copyfile(self.base, image)
        return image

    def setUp(self):
        self.copies = 0

    def test_intact_base(self):
        self.assertEqual(report(self.base), base_lines(self.view))

    def test_unusable_volumes_are_invalid_drives(self):
        lay = self.lay

        def boot_word(offset, value):
            return lambda image: fat.patch(image, offset, struct.pack("<H", value))

        def boot_byte(offset, value):
            return lambda image: fat.patch(image, offset, bytes([value]))

        def cut(size):
            return lambda image: os.truncate(image, size)

        def replace(data):
            def write(image):
                with open(image, "wb") as handle:
                    handle.write(data)
            return write

        cases = {
            "empty file": replace(b""),
            "zeros": replace(bytes(1 << 20)),
            "text": replace(b"not a disk at all\n" * 100),
            "no jump to boot code": boot_byte(0, 0),
            "cut in the boot sector": cut(300),
            "cut in the FAT": cut(lay.fat + 1000),
            "cut in the root directory": cut(lay.root + 64),
            "bytes per sector 0": boot_word(11, 0),
            "bytes per sector 1000": boot_word(11, 1000),
            "bytes per sector 8192": boot_word(11, 8192),
            "sectors per cluster 0": boot_byte(13, 0),
            "sectors per cluster 3": boot_byte(13, 3),
            "no reserved sectors": boot_word(14, 0),
            "no FAT": boot_byte(16, 0),
            "no root slots": boot_word(17, 0),
            "no sectors": lambda image: (boot_word(19, 0)(image),
                                         fat.patch(image, 32, bytes(4))),
            "FAT of 0 sectors": boot_word(22, 0),
            "more clusters than the FAT holds": boot_word(19, 60000),
            "more clusters than FAT32 has": lambda image: (
                boot_word(19, 0)(image), fat.patch(image, 32, struct.pack("<I", 0xFFFFFFF0))),
            "FAT area past the end": boot_word(22, 0xFFFF),
        }
        for name, damage in cases.items():
            with self.subTest(name):
                image = self.copy()
                damage(image)
                self.assertEqual(run_zemrath(["d:", "/s"], {"D": image}), INVALID)

    def test_files_that_are_no_disk(self):
        fifo = self.path("pipe")
        os.mkfifo(fifo)
        for name, path, cause in (
                ("a pipe with no writer", fifo, b"not a directory, disk image or block device"),
                ("a character device", "/dev/null", b"not a directory, disk image or block device"),
                ("a directory given a partition", self.scratch.name + "@1",
                 b"a directory has no partitions")):
            with self.subTest(name):
                lines, reason = run_with_reason(["d:"], {"D": path})
                self.assertEqual(lines, INVALID)
                self.assertEqual(reason, b"zemrath: D: %s: %s\n" % (os.fsencode(path), cause))

    def test_broken_directories_end_their_own_search(self):
        lay, b, second = self.lay, self.b_cluster, self.b_second
        entries_per_cluster = lay.cluster_bytes // 32

        def b_entry_cluster(value):
            return lambda image: fat.patch(image, self.b_slot + 26, struct.pack("<H", value))

        def a_deep_to_a(image):
            deep = fat.find_slot(image, lay.cluster(self.a_cluster), "DEEP", 16)
            fat.patch(image, deep + 26, struct.pack("<H", self.a_cluster))

        first_cluster_files = entries_per_cluster - 2  # after "." and ".."
        cases = {
            # Every file of B once, though its chain goes round.
            "chain back to its start": (
                lambda image: fat.set_fat_entry(image, lay, second, b), base_lines(self.view)),
            "chain onto itself": (
                lambda image: fat.set_fat_entry(image, lay, second, second),
                base_lines(self.view)),
            "chain out of the volume": (
                lambda image: fat.set_fat_entry(image, lay, b, 0xFFF0),
                base_lines(self.view, b_files=first_cluster_files)),
            "chain into the reserved cluster 1": (
                lambda image: fat.set_fat_entry(image, lay, b, 1),
                base_lines(self.view, b_files=first_cluster_files)),
            "data area cut after B's first cluster": (
                lambda image: os.truncate(image, lay.cluster(b) + lay.cluster_bytes),
                base_lines(self.view, b_files=first_cluster_files)),
            "directory at cluster 0": (b_entry_cluster(0), base_lines(self.view, b_files=0)),
            "directory past the last cluster": (
                b_entry_cluster(0xFFF5), base_lines(self.view, b_files=0)),
            # A subdirectory that is its own parent is listed once and not entered.
            "directory that leads back to its parent": (a_deep_to_a, base_lines(self.view)),
            "end mark in the middle of B": (
                lambda image: fat.patch(image, lay.cluster(b) + 32 * 12, b"\0"),
                base_lines(self.view, b_files=10)),
            "deleted file in the root": (
                lambda image: fat.patch(image, fat.find_slot(image, lay.root, "TOP.TXT"), b"\xe5"),
                base_lines(self.view, root_files=0)),
            # A first byte of 05 stands for E5, which DOS shows.
            "name beginning with E5": (
                lambda image: fat.patch(image, self.b_slot, b"\x05"),
                base_lines(self.view, b_name="D:\\\xe5")),
        }
        self.assertGreater(second, b)  # B's second cluster lies behind its first
        for name, (damage, expected) in cases.items():
            with self.subTest(name):
                image = self.copy()
                damage(image)
                self.assertEqual(report(image), expected)

    def test_directory_of_more_slots_than_fat_allows(self):
        # B's chain runs on through 4,200 clusters of file entries: the search stops
        # at 65,536 slots, the most a FAT directory can have.
        image = self.copy()
        lay = self.lay
        junk = b"JUNK    DAT\x20" + bytes(16) + struct.pack("<I", 1)
        first = 4000
        count = 4200
        with open(image, "r+b") as handle:
            handle.seek(lay.cluster(first))
            handle.write(junk * (lay.cluster_bytes // 32) * count)
        fat.set_fat_entry(image, lay, self.b_second, first)
        for n in range(first, first + count - 1):
            fat.set_fat_entry(image, lay, n, n + 1)
        fat.set_fat_entry(image, lay, first + count - 1, 0xFFFF)
        lines = report(image)
        b_files = 30 + (65536 - 32)
        self.assertIn(f"{512 * b_files:9d} bytes in D:\\B", lines)
        self.assertIn(f"{512 * (b_files + 2):9d} bytes in {b_files + 2} user files", lines)

    def test_fat32_root_whose_chain_comes_back(self):
        # Thirty-two files fill the root's two clusters, with no end mark; the second
        # cluster's FAT entry then leads back to the first: every file counted once.
        image = self.path("loop32.img")
        fat.make_volume(image, 40960, fat=32, options=["-s", "1"])
        fat.populate(image, [File(f"F{n:02d}.TXT", 1) for n in range(32)])
        view = fat.mtools_view(image)
        boot = fat.read(image, 0, 64)
        fat_start = struct.unpack_from("<H", boot, 14)[0] * 512
        root = struct.unpack_from("<I", boot, 44)[0]

        def next_of(cluster):
            return struct.unpack("<I", fat.read(image, fat_start + 4 * cluster, 4))[0] & 0x0FFFFFFF

        second = next_of(root)
        self.assertGreaterEqual(next_of(second), 0x0FFFFFF8)
        intact = report(image)
        fat.patch(image, fat_start + 4 * second, struct.pack("<I", root))
        self.assertEqual(report(image), intact)
        self.assertEqual(intact, expected_report("<NONE>", view, (0, 0), (512 * 32, 32),
                                                 [(512 * 32, "D:\\")]))

    def test_label_as_the_dos_label_search_gives_it(self):
        # The label's eleven bytes are a name and an extension to the search.
        for stored, shown in (("ABCDEFGH", "ABCDEFGH"), ("MY DISK", "MY DISK"),
                               ("ABCDEFGHI", "ABCDEFGH.I"), ("HELLOWORLD1", "HELLOWOR.LD1")):
            with self.subTest(stored):
                image = self.copy()
                fat.label(image, stored)
                self.assertEqual(fat.mtools_view(image).label, stored)
                self.assertEqual(report(image)[0], f"Volume Name of Drive D:  {shown}")

    def test_label_only_in_the_boot_sector_is_not_seen(self):
        image = self.copy()
        fat.patch(image, 43, b"BOOTONLY   ")
        self.assertEqual(report(image), base_lines(self.view))

    def test_long_names_are_skipped(self):
        image = self.copy()
        environment = dict(os.environ, MTOOLS_SKIP_CHECK="1")
        with tempfile.TemporaryDirectory() as scratch:
            source = os.path.join(scratch, "A rather long name.text")
            with open(source, "wb") as handle:
                handle.write(b"x")
            subprocess.run([fat.tool("mcopy"), "-i", image, source, "::/"], env=environment,
                           check=True, capture_output=True)
        slots = fat.read(image, self.lay.root, 32 * 8)
        self.assertIn(b"\x0f", slots[11::32])  # long-name slots stand in front of it
        self.assertEqual(report(image), base_lines(fat.mtools_view(image), root_files=2))

    def test_partition_tables_pointing_outside_the_file(self):
        image = self.path("table.img")
        with open(image, "wb") as handle:
            handle.truncate(4 * 1024 * 1024)
        fat.partition(image, ["start=2048, size=4096, type=6",
                              "start=6144, size=2048, type=5",
                              "start=7168, size=1024, type=6"])
        fat.make_volume(image, 2048, fat=12, offset_sectors=2048)
        fat.make_volume(image, 512, fat=12, offset_sectors=7168)
        for suffix in ("", "@1", "@5"):
            self.assertEqual(run_zemrath(["d:"], {"D": image + suffix})[0],
                             "Volume Name of Drive D:  <NONE>")

        def entry(sector, slot, kind, start, size):
            fat.patch(image, sector * 512 + 446 + 16 * slot + 4,
                      bytes([kind, 0, 0, 0]) + struct.pack("<II", start, size))
            fat.patch(image, sector * 512 + 510, b"\x55\xaa")

        def looping_links():
            # Two more links after the first, the last leading back to the second.
            entry(6144, 1, 5, 100, 100)
            entry(6244, 0, 0x83, 1, 1)
            entry(6244, 1, 5, 200, 100)
            entry(6344, 0, 0x83, 1, 1)
            entry(6344, 1, 5, 100, 100)

        beyond = "starts beyond the end of the image"
        cases = [
            # Round the loop, links 8 and 9 are the 83 partitions of links 6 and 7 again.
            ("@9", looping_links, "partition 9 is type 83, not FAT"),
            ("@1", lambda: entry(0, 0, 6, 1 << 30, 4096), "partition 1 " + beyond),
            # The first FAT partition is the one outside.
            ("", lambda: None, "no FAT file system found"),
            ("@5", lambda: entry(6144, 0, 6, 1 << 30, 1024), "partition 5 " + beyond),
        ]
        for suffix, damage, cause in cases:
            with self.subTest(suffix=suffix):
                damage()
                lines, reason = run_with_reason(["d:"], {"D": image + suffix})
                self.assertEqual(lines, INVALID)
                self.assertEqual(reason, b"zemrath: D: %s: %s\n" % (os.fsencode(image + suffix),
                                                                    cause.encode()))


# --- The same images under ZEMRATH.EXE in DOSBox, and on the scripted machine --------------

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "dos"))
import disk_images  # noqa: E402
import dosbox_runner  # noqa: E402


def description_entries(tree):
    return [disk_images.file(e.path, e.size, e.attributes) if isinstance(e, File)
            else disk_images.directory(e.path, e.attributes) for e in tree]


def scripted_report(tree, capacity, letter, label=None):
    """The disk part that the core prints on the scripted machine for the same tree."""
    output = disk_images.parity_output(description_entries(tree), capacity, f"{letter}: /S",
                                       b"", letter, label=label)
    return disk_part(report_lines(output, DOS_LINE_END))


class ThreeWayParity(ImageCase):
    """One report of each image from the Linux program reading the image itself, from
    ZEMRATH.EXE reading it through DOSBox, and from the core on the scripted machine
    given the same tree.

    DOSBox 0.74 shows no label of an image and does not enter its hidden or system
    directories, so for the image that has them only the lines DOSBox can show are
    compared with it: the listing lines outside those directories and the capacity;
    the scripted machine, which knows the label and enters every directory, is
    compared whole."""

    PLAIN = [e for e in FAT16_TREE
             if e.path.partition("\\")[0] not in ("HID", "SYS")]
    FLOPPY_TREE = Fat12Floppy.TREE

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        if not os.environ.get("ZEMRATH_DOS_EXE"):
            # A build without the DOS program (the clang and sanitizer ones) has no
            # third side to compare.
            raise unittest.SkipTest("this build makes no ZEMRATH.EXE")
        if shutil.which("dosbox") is None:
            if os.environ.get("ZEMRATH_REQUIRE_ALL") == "1":
                raise AssertionError("DOSBox missing")
            raise unittest.SkipTest("DOSBox missing")
        cls.plain = cls.path("plain.img")
        cls.attributed = cls.path("attributed.img")
        cls.floppy = cls.path("floppy.img")
        cls.capacity = {
            "D": disk_images.build_hard_disk(cls.plain, description_entries(cls.PLAIN)),
            "E": disk_images.build_hard_disk(cls.attributed, description_entries(FAT16_TREE)),
        }
        fat.label(fat.target(cls.attributed, disk_images.PARTITION_START), "ZEMDISK")
        fat.make_volume(cls.floppy, 1440)
        fat.populate(cls.floppy, cls.FLOPPY_TREE)
        view = fat.mtools_view(cls.floppy)
        free = view.free_bytes // view.cluster_bytes
        cls.capacity["F"] = disk_images.Capacity(1, 512, view.total_clusters, free)
        mounts = [
            dosbox_runner.ImageMount("d", cls.plain, geometry=disk_images.IMGMOUNT_SIZE),
            dosbox_runner.ImageMount("e", cls.attributed, geometry=disk_images.IMGMOUNT_SIZE),
            dosbox_runner.ImageMount("f", cls.floppy, floppy=True),
        ]
        commands = [dosbox_runner.Command(f"{letter}: /S") for letter in "DEF"]
        results = dosbox_runner.run(commands, mounts=mounts)
        cls.dos = {letter: disk_part(report_lines(result.output, DOS_LINE_END))
                   for letter, result in zip("DEF", results)}
        cls.host = {letter: disk_part(run_zemrath([f"{letter}:", "/s"], {letter: image}))
                    for letter, image in zip("DEF", (cls.plain, cls.attributed, cls.floppy))}

    def test_fat16_line_for_line(self):
        self.assertEqual(self.host["D"], self.dos["D"])
        self.assertEqual(self.host["D"], scripted_report(self.PLAIN, self.capacity["D"], "D"))
        self.assertEqual(self.host["D"][4], f"{53248:9d} bytes in D:\\")

    def test_fat12_floppy_line_for_line(self):
        self.assertEqual(self.host["F"], self.dos["F"])
        self.assertEqual(self.host["F"],
                         scripted_report(self.FLOPPY_TREE, self.capacity["F"], "F"))

    def test_fat16_with_label_and_attributed_directories(self):
        host, dos = self.host["E"], self.dos["E"]
        self.assertEqual(host[0], "Volume Name of Drive E:  ZEMDISK")
        self.assertEqual(dos[0], "Volume Name of Drive E:  <NONE>")

        def shown_by_dosbox(lines):
            return [line for line in lines if " bytes in E:\\" in line and
                    not re.search(r"E:\\(HID|SYS)(\\|$)", line)] + [
                line for line in lines if "disk space" in line or "available" in line]

        self.assertEqual(shown_by_dosbox(host), shown_by_dosbox(dos))
        self.assertEqual(len(shown_by_dosbox(host)), 9)
        self.assertEqual(host, scripted_report(FAT16_TREE, self.capacity["E"], "E", "ZEMDISK"))


if __name__ == "__main__":
    unittest.main()
