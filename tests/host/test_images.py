"""FAT disk images as drives of the Linux program: images made here with dosfstools,
mtools and sfdisk, the report checked against mtools' own view and against the files
put there, and broken images as input. The same images under ZEMRATH.EXE in DOSBox are
compared in the DOS suite (tests/dos/test_image_parity.py)."""

import os
import resource
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

import fat_images as fat  # noqa: E402
from fat_images import Dir, File  # noqa: E402
from linux_reports import (  # noqa: E402
    BINARY, disk_part, report_lines, run_with_reason, run_zemrath)

if fat.missing_tools():
    if os.environ.get("ZEMRATH_REQUIRE_ALL") == "1":
        raise AssertionError(f"missing: {' '.join(fat.missing_tools())}")
    print(f"skipped: {fat.missing_tools()[0]} not installed")
    sys.exit(77)

INVALID = ["Invalid Drive Specified", ""]
FLOPPY = ["Cannot check floppy drives", ""]


def report(image, arguments="d: /s"):
    return disk_part(run_zemrath(arguments.split(), {"D": image}))


def run_with_note(arguments, drives, address_space=None):
    """A run that may say something on stderr: its disk part and its stderr, once it
    has ended with status 0. `address_space` (bytes) bounds the run's memory."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("ZEMRATH_DRIVE_")}
    env.update({"ZEMRATH_DRIVE_" + letter: path for letter, path in drives.items()})

    def bound():
        if address_space is not None:
            resource.setrlimit(resource.RLIMIT_AS, (address_space, address_space))

    done = subprocess.run([BINARY, *arguments], env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60,
                          preexec_fn=bound)
    assert done.returncode == 0, (done.returncode, done.stderr)
    return disk_part(report_lines(done.stdout)), done.stderr


def short_note(name, present, claimed, what="image"):
    return (f"zemrath: {name}: {what} is shorter than its file system claims "
            f"({present} of {claimed} bytes)\n").encode()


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


# The fixture tree of both suites, made with 2,048-byte clusters.
FAT16_TREE = fat.FIXTURE_TREE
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
    TREE = fat.FLOPPY_TREE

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


class Fat12HighClusters(ImageCase):
    """A 1.44 MB diskette nearly full: FAT12 entries of clusters far above 0xFF, odd and
    even, in the free space and in the chain of a directory of two clusters."""

    TREE = ([File("BIG.BIN", 1000000), Dir("LATE")] +
            [File(f"LATE\\F{n:02d}.TXT", 1) for n in range(20)])

    def test_free_space_and_chains(self):
        image = self.path("full.img")
        fat.make_volume(image, 1440)
        fat.populate(image, self.TREE)
        view = fat.mtools_view(image)
        self.assertEqual(view.free_bytes, (2847 - 1954 - 2 - 20) * 512)
        listing = [(1000448, "D:\\"), (20 * 512, "D:\\LATE")]
        self.assertEqual(report(image),
                         expected_report("<NONE>", view, (0, 0), (1000448 + 20 * 512, 21),
                                         listing))


class ShortVolumes(ImageCase):
    def test_partition_smaller_than_its_boot_sector(self):
        # The table gives the partition 2 MB, its boot sector 4 MB: what lies past the
        # table's end is not read, and the figures are the boot sector's.
        image = self.path("short-partition.img")
        with open(image, "wb") as handle:
            handle.truncate(8 * 1024 * 1024)
        fat.partition(image, ["start=2048, size=4096, type=6"])
        fat.make_volume(image, 4096, fat=16, offset_sectors=2048, options=["-s", "1"])
        volume = fat.target(image, 2048)
        fat.populate(volume, [Dir("NEAR"), File("NEAR\\A.TXT", 10), File("FILL.BIN", 2200000),
                              Dir("FAR"), File("FAR\\B.TXT", 10)])
        view = fat.mtools_view(volume)
        lay = fat.layout(image, 2048 * 512)
        far = fat.slot_cluster(image, fat.find_slot(image, 2048 * 512 + lay.root, "FAR"))
        self.assertGreater(lay.cluster(far), 4096 * 512)
        lines, note = run_with_note(["d:", "/s"], {"D": image})
        listing = [(2200064, "D:\\"), (0, "D:\\FAR"), (512, "D:\\NEAR")]
        self.assertEqual(lines, expected_report("<NONE>", view, (0, 0), (2200576, 2), listing))
        claimed = lay.data + view.total_clusters * lay.cluster_bytes
        self.assertEqual(note, short_note(image, 4096 * 512, claimed, "partition"))
        lines, note = run_with_note(["d:", "/s"], {"D": image + "@1"})
        self.assertEqual(note, short_note(image + "@1", 4096 * 512, claimed, "partition"))

    def test_the_note_names_the_image_without_control_bytes(self):
        floppy = fat.cut_floppy()
        for name, shown in (("cut\x1b[2J\x7f\nshort.img", "cut?[2J??short.img"),
                            ("plain.img", "plain.img")):
            with self.subTest(shown):
                image = self.path(name)
                with open(image, "wb") as handle:
                    handle.write(floppy)
                _, note = run_with_note(["d:"], {"D": image})
                self.assertEqual(note, short_note(self.path(shown), len(floppy), 2880 * 512))

    def test_no_note_after_a_report_that_could_not_be_written(self):
        # The image of the test above, its report into files of at most 300 bytes: the
        # run says why it failed, and nothing of the image.
        floppy = fat.cut_floppy()
        image = self.path("cut-written.img")
        with open(image, "wb") as handle:
            handle.write(floppy)

        def small_files():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (300, 300))

        env = {k: v for k, v in os.environ.items() if not k.startswith("ZEMRATH_DRIVE_")}
        env["ZEMRATH_DRIVE_D"] = image
        with tempfile.TemporaryFile() as written:
            done = subprocess.run([BINARY, "d:"], env=env, stdin=subprocess.DEVNULL,
                                  stdout=written, stderr=subprocess.PIPE, timeout=60,
                                  preexec_fn=small_files)
        self.assertEqual(done.stderr, b"zemrath: write error: File too large\n")
        self.assertEqual(done.returncode, 1)

    @unittest.skipIf(
        "1" in (os.environ.get("ZEMRATH_SANITIZED"), os.environ.get("ZEMRATH_EMULATED")),
        "the sanitizers or an emulator reserve more address space than the bound")
    def test_boot_sector_claiming_the_most_clusters(self):
        # 4 KB of data in a sparse file of 1 GB, whose boot sector claims 0x0FFFFFF4
        # clusters of 512 bytes: a FAT of 1 GB is counted, not held.
        image = self.path("claiming.img")
        clusters = 0x0FFFFFF4
        fat_sectors = ((clusters + 2) * 4 + 511) // 512
        boot = bytearray(512)
        boot[0:3] = b"\xeb\x58\x90"
        struct.pack_into("<HBHBHHBH", boot, 11, 512, 1, 32, 1, 0, 0, 0xF8, 0)
        struct.pack_into("<IIHHI", boot, 32, 32 + fat_sectors + clusters, fat_sectors, 0, 0, 2)
        boot[510:512] = b"\x55\xaa"
        with open(image, "wb") as handle:
            handle.truncate(32 * 512 + fat_sectors * 512 + 4096)
            handle.write(boot)
            handle.seek(32 * 512)
            handle.write(struct.pack("<III", 0x0FFFFFF8, 0x0FFFFFFF, 0x0FFFFFFF))
        lines, note = run_with_note(["d:", "/s"], {"D": image}, address_space=100 << 20)
        self.assertEqual(lines[-4:], [
            f"{clusters * 512:9d} bytes total disk space  (512 bytes per cluster)",
            f"{0:9d} bytes in 0 hidden files",
            f"{0:9d} bytes in 0 user files",
            f"{(clusters - 1) * 512:9d} bytes available on disk"])
        self.assertEqual(note, short_note(image, os.path.getsize(image),
                                          (32 + fat_sectors + clusters) * 512))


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

        def a_deep_to_b(image):
            deep = fat.find_slot(image, lay.cluster(self.a_cluster), "DEEP", 16)
            fat.patch(image, deep + 26, struct.pack("<H", b))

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
            # A's first cluster was read as A: B's chain ends there, A's entries are
            # not B's.
            "chain into the first cluster of a directory read before": (
                lambda image: fat.set_fat_entry(image, lay, b, self.a_cluster),
                base_lines(self.view, b_files=first_cluster_files)),
            "directory at cluster 0": (b_entry_cluster(0), base_lines(self.view, b_files=0)),
            "directory past the last cluster": (
                b_entry_cluster(0xFFF5), base_lines(self.view, b_files=0)),
            # A subdirectory that is its own parent is listed once and not entered.
            "directory that leads back to its parent": (a_deep_to_a, base_lines(self.view)),
            # Met again through another entry, a directory is read once, where the walk
            # met it first: B's files are not counted again under A\DEEP.
            "directory cross-linked to a later one": (a_deep_to_b, base_lines(self.view)),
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

    def test_data_area_cut_short(self):
        # What is there is read; the figures stay the boot sector's, and stderr says
        # how much is missing.
        lay = self.lay
        image = self.copy()
        cut = lay.cluster(self.b_cluster) + lay.cluster_bytes
        os.truncate(image, cut)
        lines, note = run_with_note(["d:", "/s"], {"D": image})
        self.assertEqual(lines, base_lines(self.view, b_files=lay.cluster_bytes // 32 - 2))
        claimed = lay.data + self.view.total_clusters * lay.cluster_bytes
        self.assertEqual(note, short_note(image, cut, claimed))
        # Cut at the end of the last cluster, nothing is missing.
        image = self.copy()
        os.truncate(image, claimed)
        self.assertEqual(report(image), base_lines(self.view))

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


if __name__ == "__main__":
    unittest.main()
