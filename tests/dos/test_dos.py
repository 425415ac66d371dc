"""ZEMRATH.EXE on an emulated PC: the real MS-DOS program on disk images and local
drives, byte for byte, and the same trees on the scripted machine for parity.

The suite runs on one PC at a time (peers.py: DOSBox 0.74, DOSBox-X, or the FreeDOS
kernel under QEMU); every case is written once and compared with the same expected
output on each. A case that needs what one PC cannot give says so when it is skipped
there.
"""

import concurrent.futures
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest

import disk_images as images
import dosbox_runner as dosbox
import peers
import qemu_runner
from disk_images import directory, file
from qemu_runner import Typing

PEER = peers.selected()

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
PROGRESS = b"Reading Disk Information ..."
PROMPT = b"Press any key to continue ..."
PAGE_PAUSE = PROMPT + b" " * 40
AVAILABLE = b" bytes available on disk\r\n"


def notice_line():
    with open(os.path.join(ROOT, "driver", "banner.h"), encoding="latin-1") as header:
        found = re.search(r'notice_line\s*=\s*text_of\("([^"]*)"\)', header.read())
    return found.group(1).encode("latin-1")


BANNER = (
    b"\r\nZEMRATH.EXE [d:] [/s]   where [d:]=drive, [/s] includes sub display\r\n"
    + notice_line() + b"\r\n\r\n"
)


def lines(*texts):
    return b"".join(text + b"\r\n" for text in texts)


def volume_line(letter, name):
    return lines(b"Volume Name of Drive " + letter + b":  " + name, b"") + PROGRESS


def disk_lines(total, cluster, hidden_bytes, hidden_count, user_bytes, user_count, free):
    return lines(
        b"%9d bytes total disk space  (%d bytes per cluster)" % (total, cluster),
        b"%9d bytes in %d hidden files" % (hidden_bytes, hidden_count),
        b"%9d bytes in %d user files" % (user_bytes, user_count),
        b"%9d bytes available on disk" % free,
        b"",
    )


DEFAULT = object()  # the emulator's own figure


def machine_lines(extended=DEFAULT, ems=DEFAULT, mhz=415, serial=2, parallel=DEFAULT):
    """The machine block as the PCs present themselves: an 80386 (or later) with its
    coprocessor; the memory figures and the parallel ports are each PC's own."""
    extended = PEER.extended_kb if extended is DEFAULT else extended
    ems = PEER.expanded_kb if ems is DEFAULT else ems
    parallel = PEER.parallel_ports if parallel is DEFAULT else parallel
    text = [b"%9d kbytes total DOS memory" % PEER.conventional_kb,
            b"%9d kbytes extended memory" % extended]
    if ems is not None:
        text += [b"%9d kbytes total expanded memory" % ems[0],
                 b"%9d kbytes free expanded memory" % ems[1]]
    text += [
        b"",
        b"    80386 CPU Installed  (%dmhz approximate speed)" % mhz,
        b"    80387 Coprocessor Installed",
        b"        %d Parallel Port(s)" % parallel,
        b"        %d Serial Port(s)" % serial,
    ]
    return lines(*text)


def listing(count, entries, page_pauses_after=(), final_pause=False):
    """The listing as written to a file: the count line over the progress text, the
    lines, a page prompt with its forty blanks after each line named, the closing
    blank line and, when asked, the final prompt."""
    text = b"%d Disk Subdirectories plus Root Follow\r\n\r\n" % count
    for number, (bytes_in, path) in enumerate(entries, 1):
        text += b"%9d bytes in %s\r\n" % (bytes_in, path)
        if number in page_pauses_after:
            text += PAGE_PAUSE
    text += b"\r\n"
    return text + (PROMPT if final_pause else b"")


SPEED_LINE = re.compile(rb"(    80386 CPU Installed  \()(\d+)(mhz approximate speed\)\r\n)")
# Where the host's clock times the loop (PEER.speed_follows_host): the figure of no
# tick, or of the few ticks a busy host may take.
HOST_TIMED_SPEEDS = (b"0",) + tuple(b"%d" % ((41524 // ticks + 50) // 100)
                                    for ticks in range(1, 10))


def disk_part(output):
    """Everything up to the free-space line: the banner, the volume line, the listing
    and the disk figures, which the scripted machine must print alike."""
    end = output.find(AVAILABLE)
    return output if end < 0 else output[: end + len(AVAILABLE)]


# What MCBCHAIN writes for an unbroken chain.
MEMORY_CHAIN = (rb"\A([0-9A-F]{4} M [0-9A-F]{4} [0-9A-F]{4}\r\n)+"
                rb"[0-9A-F]{4} Z [0-9A-F]{4} [0-9A-F]{4}\r\n\Z")


def probe(name):
    """A probe program that the build assembled (tests/dos/probes)."""
    path = os.path.join(os.environ.get("ZEMRATH_DOS_PROBES", ""), name)
    if not os.path.isfile(path):
        raise AssertionError(f"no {name} in ZEMRATH_DOS_PROBES")
    return path


def setUpModule():
    # Outside CTest the suite has nothing to run; inside it a missing program is a
    # failure, not a skip.
    if "ZEMRATH_DOS_EXE" not in os.environ:
        raise unittest.SkipTest("ZEMRATH_DOS_EXE is not set")
    if dosbox.exe_path() is None:
        raise AssertionError(f"no ZEMRATH.EXE at {os.environ['ZEMRATH_DOS_EXE']}")
    missing = PEER.missing()
    if missing is not None:
        if os.environ.get("ZEMRATH_REQUIRE_ALL") == "1":
            raise AssertionError(f"{PEER.name}: {missing}")
        # The suite's one line, and the status CTest counts as skipped.
        sys.stdout.write(f"skipped: {missing}\n")
        sys.stdout.flush()
        sys.stderr.flush()
        os._exit(77)


class PeerCase(unittest.TestCase):
    """A case that the PC of this run may be unable to show."""

    needs = ()

    @classmethod
    def setUpClass(cls):
        reason = PEER.refusal(cls.needs)
        if reason is not None:
            raise unittest.SkipTest(reason)

    def assert_report(self, output, expected):
        """Byte for byte; where the host times the speed loop, its figure is only
        checked to be one the loop can give there."""
        if PEER.speed_follows_host:
            found = SPEED_LINE.search(output)
            if found is not None and found.group(2) in HOST_TIMED_SPEEDS:
                expected = SPEED_LINE.sub(lambda m: m.group(1) + found.group(2) + m.group(3),
                                          expected)
        self.assertEqual(output, expected)


class ImageCase(PeerCase):
    """Builds the class's images in a scratch folder and runs its commands in one
    emulator session."""

    needs = (peers.IMAGE_WALK,)
    trees = {}  # drive letter -> tree description
    commands = ()
    machine = dosbox.Machine()
    floppy = False  # a diskette in A: (empty, where the PC does not boot from it)
    unreadable = ()  # directories DOSBox cannot enter
    programs = ()  # probes the commands run

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.scratch = tempfile.TemporaryDirectory(prefix="zemrath-images-")
        cls.capacity = {}
        mounts = []
        for letter, entries in cls.trees.items():
            image = os.path.join(cls.scratch.name, f"{letter}.img")
            cls.capacity[letter] = images.build_hard_disk(image, entries)
            mounts.append(dosbox.ImageMount(letter, image, geometry=images.IMGMOUNT_SIZE))
        if cls.floppy:
            image = os.path.join(cls.scratch.name, "floppy.img")
            images.build_floppy(image)
            mounts.append(dosbox.ImageMount("a", image, floppy=True))
        cls.results = PEER.run(list(cls.commands), machine=cls.machine, mounts=mounts,
                               programs=cls.programs)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def assert_parity(self, index, letter, keys=b""):
        command = self.commands[index]
        expected = images.parity_output(self.trees[letter], self.capacity[letter], command.arguments,
                                 keys, letter, self.unreadable)
        self.assertEqual(disk_part(self.results[index].output), disk_part(expected))


class StartUpAndRefusals(PeerCase):
    def test_banner_then_refusal_and_errorlevel_0(self):
        with tempfile.TemporaryDirectory() as scratch:
            floppy = os.path.join(scratch, "floppy.img")
            images.build_floppy(floppy)
            cases = [  # arguments, mounted floppy, message, what the PC must be
                ("Q:", True, b"Invalid Drive Specified", ()),
                ("q: /s", True, b"Invalid Drive Specified", ()),
                ("A:", True, b"Cannot check floppy drives", ()),
                ("/s a:", True, b"Cannot check floppy drives", ()),
                ("B:", True, b"Invalid Drive Specified", (peers.NO_DRIVE_B,)),
                # With no A: drive at all the probe fails before the floppy test.
                ("A:", False, b"Invalid Drive Specified", (peers.NO_FLOPPY_DRIVE,)),
            ]
            refused = [case for case in cases if PEER.refusal(case[3]) is not None]
            cases = [case for case in cases if case not in refused]
            with_floppy = [dosbox.Command(case[0]) for case in cases if case[1]]
            without = [dosbox.Command(case[0]) for case in cases if not case[1]]
            results = PEER.run(with_floppy, mounts=[dosbox.ImageMount("a", floppy, floppy=True)])
            if without:
                results += PEER.run(without)
        ordered = [c for c in cases if c[1]] + [c for c in cases if not c[1]]
        for (arguments, mounted, message, _), result in zip(ordered, results):
            with self.subTest(arguments=arguments, floppy=mounted):
                self.assertEqual(result.output, BANNER + lines(message))
                self.assertEqual(result.errorlevel, 0)
        for arguments, mounted, _, needs in refused:
            with self.subTest(arguments=arguments, floppy=mounted):
                self.skipTest(PEER.refusal(needs))


class OlderProcessor(PeerCase):
    """A copy of the program whose first processor test always branches stands in
    for an 8086 where the emulator has none (DOSBox 0.74); OlderProcessors runs the
    unpatched program on real older processors."""

    def test_refused_with_one_line_and_errorlevel_0(self):
        exe = dosbox.exe_path()
        elf = os.path.join(os.path.dirname(exe), "zemrath.elf")
        symbols = subprocess.run(["nm", elf], stdout=subprocess.PIPE, check=True, text=True)
        found = re.search(r"^([0-9a-f]+) \w zemrath_first_processor_test$", symbols.stdout,
                          re.MULTILINE)
        self.assertIsNotNone(found, "the first processor test has no symbol")
        # The image is linked at 100h and follows the 32-byte header in the file.
        offset = int(found.group(1), 16) - 0x100 + 0x20
        with open(exe, "rb") as handle:
            image = bytearray(handle.read())
        self.assertEqual(image[offset], 0x74, "the first processor test is no JE")
        image[offset] = 0xEB  # JMP: every processor now looks like an 8086
        with tempfile.TemporaryDirectory() as scratch:
            patched = os.path.join(scratch, "ZEMRATH.EXE")
            with open(patched, "wb") as handle:
                handle.write(image)
            result = PEER.run_one("/s", exe=patched)
        self.assertEqual(result.output, b"Requires an 80386 or later processor\r\n")
        self.assertEqual(result.errorlevel, 0)


class ExecutableImage(unittest.TestCase):
    def test_load_image_bss_and_stack_fit_the_memory_block(self):
        with open(dosbox.exe_path(), "rb") as handle:
            data = handle.read()
        (signature, last_page, pages, relocations, header_paragraphs, min_alloc, _max_alloc,
         ss, sp, _checksum, ip, cs) = struct.unpack_from("<12H", data)
        self.assertEqual(signature, 0x5A4D)
        self.assertEqual(header_paragraphs * 16, 32)
        self.assertEqual(relocations, 0)
        file_size = pages * 512 - (512 - last_page if last_page else 0)
        self.assertEqual(file_size, len(data))
        load_image = file_size - header_paragraphs * 16
        # Segments relative to the load module; the PSP lies 10h paragraphs below it.
        block = 0x0B70 * 16  # PSP, image, data and stack: what the program keeps
        # The loader gives the load image in whole paragraphs, then the least memory
        # that the header asks for beyond it.
        needed = 256 + ((load_image + 15) // 16 + min_alloc) * 16
        self.assertLessEqual(needed, block, f"load image {load_image} bytes, then "
                             f"{min_alloc} paragraphs: the header asks for more than it keeps")
        # One segment for all: code, data and stack share the PSP's segment.
        self.assertEqual(cs, ss)
        stack_top = ((ss + 0x10) & 0xFFFF) * 16 + (sp or 0x10000)
        self.assertGreater(stack_top, 256 + load_image)
        self.assertLessEqual(stack_top, block)
        self.assertGreaterEqual(((cs + 0x10) & 0xFFFF) * 16 + ip, 256)


# The fixture tree without its hidden and system directories, which DOSBox does not
# enter.
FULL_TREE = images.PLAIN_FIXTURE_TREE
FULL_LISTING = [
    (53248, b"D:\\"),
    (10240, b"D:\\DOS"),
    (2048, b"D:\\DOS-2"),
    (0, b"D:\\DOSA"),
    (2048, b"D:\\DOS\\SUB"),
    (12288, b"D:\\DOS\\SUB\\DEEP"),
    (100352, b"D:\\DOS_X"),
]
# 16,323 clusters of 2,048 bytes; the files take 88 clusters, the six directories one each.
FULL_DISK = disk_lines(33429504, 2048, 51200, 5, 129024, 9, (16323 - 94) * 2048)
FULL_HEAD = BANNER + volume_line(b"D", b"<NONE>")


class FullReport(ImageCase):
    trees = {"d": FULL_TREE}
    # The walk polls once after each of its three levels (the last finds nothing new);
    # redirected input always has a key waiting, so each poll takes one.
    commands = (
        dosbox.Command("d: /s"),
        dosbox.Command("D:"),
        dosbox.Command("/SUB D:", b"\x1b"),              # Esc after level 1
        dosbox.Command("D: /S", b"x\x1b"),               # after level 2
        dosbox.Command("D: /S", b"\x00\x3b\x1b"),        # a function key, then Esc
        dosbox.Command("D: /S", b"ab\x1b"),              # after level 3, the last
        dosbox.Command("D: /S", b"abc\x1b"),             # Esc at the listing's pause
    )

    def test_capacity_of_the_image(self):
        self.assertEqual(self.capacity["d"], images.Capacity(4, 512, 16323, 16229))

    def test_report_with_listing_in_byte_order_of_paths(self):
        # DOS, DOS-2, DOSA, DOS\SUB, DOS_X: hyphen, letter, backslash, underscore. Seven
        # lines leave the first screen at 11, so the final prompt stands before the
        # summary, which overwrites it on the screen but follows it in a file.
        expected = (FULL_HEAD + listing(6, FULL_LISTING, final_pause=True) + FULL_DISK
                    + machine_lines())
        self.assert_report(self.results[0].output, expected)
        self.assertEqual(self.results[0].errorlevel, 0)

    def test_report_without_listing(self):
        self.assert_report(self.results[1].output, FULL_HEAD + FULL_DISK + machine_lines())
        self.assertEqual(self.results[1].errorlevel, 0)

    def test_escape_between_levels_ends_without_report(self):
        for index in (2, 3, 4, 5):
            with self.subTest(keys=self.commands[index].keys):
                self.assertEqual(self.results[index].output, FULL_HEAD)
                self.assertEqual(self.results[index].errorlevel, 0)

    def test_escape_at_the_listing_pause_goes_on(self):
        self.assert_report(self.results[6].output, self.results[0].output)

    def test_parity_with_scripted_machine(self):
        for index in range(len(self.commands)):
            with self.subTest(arguments=self.commands[index].arguments,
                              keys=self.commands[index].keys):
                self.assert_parity(index, "d", self.commands[index].keys)


class AttributedDirectories(ImageCase):
    """Hidden and system directories are directories, not files. A DOS kernel enters
    both. DOSBox 0.74 enters neither on an image, so their searches fail: they add
    nothing and the walk goes on with the next directory. (That is the emulator's
    answer, not DOS's: there this case shows how the walk takes a failed search.)"""

    trees = {"d": [
        directory("HID", "H"),
        file("HID\\IN.TXT", 5000),
        directory("HID\\DEEP"),
        directory("VIS"),
        file("VIS\\A.TXT", 1),
        directory("SYS", "S"),
        file("SYS\\S.TXT", 3000),
        directory("VIS\\LOW"),
        file("VIS\\LOW\\B.TXT", 4097, "S"),
    ]}
    entered = PEER is peers.QEMU
    unreadable = () if entered else ("HID", "SYS")
    commands = (dosbox.Command("D: /S"),)

    def test_listed_and_entered_by_the_kernel(self):
        if not self.entered:
            self.skipTest(f"{PEER.name} enters no hidden or system directory of an image")
        entries = [(0, b"D:\\"), (6144, b"D:\\HID"), (0, b"D:\\HID\\DEEP"), (4096, b"D:\\SYS"),
                   (2048, b"D:\\VIS"), (6144, b"D:\\VIS\\LOW")]
        free = self.capacity["d"].free_clusters * 2048
        expected = (FULL_HEAD + listing(5, entries, final_pause=True)
                    + disk_lines(33429504, 2048, 6144, 1, 12288, 3, free) + machine_lines())
        self.assert_report(self.results[0].output, expected)

    def test_listed_but_not_entered(self):
        if self.entered:
            self.skipTest(f"{PEER.name} enters hidden and system directories")
        entries = [(0, b"D:\\"), (0, b"D:\\HID"), (0, b"D:\\SYS"), (2048, b"D:\\VIS"),
                   (6144, b"D:\\VIS\\LOW")]
        free = self.capacity["d"].free_clusters * 2048
        expected = (FULL_HEAD + listing(4, entries)
                    + disk_lines(33429504, 2048, 6144, 1, 2048, 1, free) + machine_lines())
        self.assert_report(self.results[0].output, expected)

    def test_parity_with_scripted_machine(self):
        self.assert_parity(0, "d")


class DrivesAndDirectoriesKept(ImageCase):
    """The drive probe changes the default drive and the current directory and puts
    both back, whatever its outcome; with no drive named, the default drive is read."""

    trees = {"d": FULL_TREE}
    floppy = True
    commands = (
        dosbox.Command("D:", setup=("D:", "CD \\DOS\\SUB", "C:"), checks=("CD", "D:", "CD")),
        dosbox.Command("", setup=("D:", "CD \\DOS"), drive="D", checks=("CD",)),
        dosbox.Command("Q:", setup=("D:", "CD \\DOSA", "C:"), checks=("CD", "D:", "CD")),
        dosbox.Command("a:", setup=("D:", "CD \\DOS\\SUB\\DEEP"), drive="D",
                       checks=("CD", "A:", "CD")),
    )
    outputs = (
        FULL_HEAD + FULL_DISK + machine_lines(),
        FULL_HEAD + FULL_DISK + machine_lines(),
        BANNER + lines(b"Invalid Drive Specified"),
        BANNER + lines(b"Cannot check floppy drives"),
    )
    directories = (
        lines(b"C:\\") + lines(b"D:\\DOS\\SUB"),
        lines(b"D:\\DOS"),
        lines(b"C:\\") + lines(b"D:\\DOSA"),
        lines(b"D:\\DOS\\SUB\\DEEP") + lines(b"A:\\"),
    )

    def test_output_and_the_directories_afterwards(self):
        for command, result, output, directories in zip(
            self.commands, self.results, self.outputs, self.directories
        ):
            with self.subTest(arguments=command.arguments, drive=command.drive):
                self.assert_report(result.output, output)
                self.assertEqual(b"".join(result.checks), directories)
                self.assertEqual(result.errorlevel, 0)


def flat_tree(count):
    """`count` subdirectories of the root, made in reverse name order, each holding
    files of its own number of clusters (the last cluster partly used)."""
    entries = [file("ROOT.TXT", 1)]
    for number in range(count, 0, -1):
        entries.append(directory(f"DIR{number:02d}"))
        entries.append(file(f"DIR{number:02d}\\DATA.BIN", number * 2048 - 100))
    return entries


def flat_listing(count):
    return [(2048, b"D:\\")] + [(n * 2048, b"D:\\DIR%02d" % n) for n in range(1, count + 1)]


class ListingPauses(ImageCase):
    trees = {"d": flat_tree(18), "e": flat_tree(27)}
    commands = (dosbox.Command("D: /S"), dosbox.Command("E: /S"))

    def summary(self, letter, count):
        user_bytes = 2048 + 2048 * count * (count + 1) // 2
        free = self.capacity[letter].free_clusters * 2048
        return disk_lines(33429504, 2048, 0, 0, user_bytes, count + 1, free) + machine_lines()

    def test_18_subdirectories_pause_after_the_last_line(self):
        # 19 lines: the page pause comes right after the last, the blank line is
        # written on the blanked row, and no final pause follows.
        expected = (FULL_HEAD + listing(18, flat_listing(18), page_pauses_after=(19,))
                    + self.summary("d", 18))
        self.assert_report(self.results[0].output, expected)

    def test_27_subdirectories_pause_once_then_finally(self):
        expected = (BANNER + volume_line(b"E", b"<NONE>")
                    + listing(27, [(b, p.replace(b"D:", b"E:")) for b, p in flat_listing(27)],
                              page_pauses_after=(19,), final_pause=True)
                    + self.summary("e", 27))
        self.assert_report(self.results[1].output, expected)

    def test_parity_with_scripted_machine(self):
        self.assert_parity(0, "d")
        self.assert_parity(1, "e")


def crowded_tree():
    """26 directories of 20 subdirectories each: 546 in all, 46 more than the table."""
    entries = [file("README.TXT", 3000)]
    entries += [directory(f"T{top:02d}") for top in range(1, 27)]
    for top in range(1, 27):
        entries += [directory(f"T{top:02d}\\S{sub:02d}") for sub in range(1, 21)]
    entries += [
        file("T01\\S01\\IN.TXT", 1),
        file("T24\\FILE.TXT", 5000),
        file("T26\\TOP.TXT", 2048),
        file("T24\\S15\\LOST.TXT", 100),  # in the first directory that finds no room
        file("T26\\S20\\LOST.TXT", 100),
    ]
    return entries


class DirectoryTableFull(ImageCase):
    trees = {"d": crowded_tree()}
    # The memory chain before and after the largest run (the probe MCBCHAIN): the
    # blocks that follow the program's must come through it whole.
    commands = (dosbox.Command("D: /S", checks_before=("C:\\MCBCHAIN",), checks=("C:\\MCBCHAIN",)),)

    @classmethod
    def setUpClass(cls):
        cls.programs = [probe("MCBCHAIN.COM")]
        super().setUpClass()

    def test_first_500_directories_listed_without_corruption(self):
        # The table keeps the first 500 found, breadth first: T01 to T26, then the
        # subdirectories of T01 to T23 and S01 to S14 of T24. The rest are never
        # searched, so their files are not counted.
        kept = [b"D:\\T%02d" % top for top in range(1, 27)]
        kept += [b"D:\\T%02d\\S%02d" % (top, sub) for top in range(1, 24) for sub in range(1, 21)]
        kept += [b"D:\\T24\\S%02d" % sub for sub in range(1, 15)]
        bytes_in = {b"D:\\T01\\S01": 2048, b"D:\\T24": 6144, b"D:\\T26": 2048}
        entries = [(4096, b"D:\\")] + [(bytes_in.get(p, 0), p) for p in sorted(kept)]
        free = self.capacity["d"].free_clusters * 2048
        # The 46 it found past the table are named after the report.
        expected = (
            FULL_HEAD
            + listing(500, entries, page_pauses_after=range(19, 502, 22), final_pause=True)
            + disk_lines(33429504, 2048, 0, 0, 14336, 4, free)
            + machine_lines()
            + lines(b"46 directories not read: more than 500 subdirectories")
        )
        self.assert_report(self.results[0].output, expected)
        self.assertEqual(self.results[0].errorlevel, 0)

    def test_memory_chain_intact_after_the_run(self):
        before, after = self.results[0].checks_before[0], self.results[0].checks[0]
        self.assertRegex(before, MEMORY_CHAIN)
        self.assertEqual(after, before)

    def test_parity_with_scripted_machine(self):
        self.assert_parity(0, "d")


class TableAtItsCapacity(ImageCase):
    """500 subdirectories fill the table exactly; with 501 the last one's file is not
    counted, and the report says that one directory was not read."""

    @staticmethod
    def tree(count):
        entries = [directory(f"DIR{number:03d}") for number in range(1, count + 1)]
        return entries + [file(f"DIR{number:03d}\\F.TXT", 1) for number in range(1, count + 1)]

    trees = {"d": tree(500), "e": tree(501)}
    commands = (dosbox.Command("D:"), dosbox.Command("E:"))

    def summary(self, letter, counted):
        free = self.capacity[letter].free_clusters * 2048
        return disk_lines(33429504, 2048, 0, 0, counted * 2048, counted, free) + machine_lines()

    def test_full_table_and_one_more(self):
        self.assert_report(self.results[0].output, FULL_HEAD + self.summary("d", 500))
        self.assert_report(
            self.results[1].output,
            BANNER + volume_line(b"E", b"<NONE>") + self.summary("e", 500)
            + lines(b"1 directory not read: more than 500 subdirectories"))
        for result in self.results:
            self.assertEqual(result.errorlevel, 0)

    def test_parity_with_scripted_machine(self):
        self.assert_parity(0, "d")
        self.assert_parity(1, "e")


def chain_tree(depth):
    """D01\\D02\\...: one chain of `depth` directories, each holding a 1-byte file."""
    entries = []
    path = ""
    for level in range(1, depth + 1):
        path += ("\\" if path else "") + f"D{level:02d}"
        entries += [directory(path), file(path + "\\F.TXT", 1)]
    return entries


class PathTooLongForDos(ImageCase):
    """A chain of 22 directories: D:\\D01\\...\\D18\\*.* is 78 characters and is
    searched; the pattern of D19 would be 82, longer than DOS takes, so D19 is listed
    but not read, the directories below it are never seen, and the report says so."""

    trees = {"d": chain_tree(22)}
    commands = (dosbox.Command("D: /S"),)

    def test_listed_unread_and_named_after_the_report(self):
        paths = [b"D:\\" + b"\\".join(b"D%02d" % n for n in range(1, level + 1))
                 for level in range(1, 20)]
        entries = [(0, b"D:\\")] + [(0 if level == 19 else 2048, path)
                                     for level, path in enumerate(paths, 1)]
        free = self.capacity["d"].free_clusters * 2048
        # Paths from D15 on take two of the screen's 80 columns rows each, so the first
        # page ends after D16's line.
        expected = (FULL_HEAD + listing(19, entries, page_pauses_after=(17,))
                    + disk_lines(33429504, 2048, 0, 0, 18 * 2048, 18, free) + machine_lines()
                    + lines(b"1 directory not read: path too long for DOS"))
        self.assert_report(self.results[0].output, expected)
        self.assertEqual(self.results[0].errorlevel, 0)

    def test_parity_with_scripted_machine(self):
        self.assert_parity(0, "d")


class MachineFigures(PeerCase):
    """The memory and port lines for machines of several configurations, and the
    speed estimate under fixed cycles. The QEMU PC takes the memory size and the
    serial ports; it has no memory manager, so the extended memory is the BIOS's
    figure whatever the XMS and EMS settings."""

    def run_machines(self, machines):
        with tempfile.TemporaryDirectory() as empty:
            mount = dosbox.LocalMount("d", empty, label="MACHINE", size=(512, 4, 1000, 1000))

            def one(machine):
                return PEER.run([dosbox.Command("D:")], machine=machine, mounts=[mount])[0]

            with concurrent.futures.ThreadPoolExecutor(4) as pool:
                return list(pool.map(one, machines))

    def test_memory_and_ports(self):
        # DOSBox's BIOS gives all memory above the first megabyte, SeaBIOS keeps 128 KB
        # of it; DOSBox's XMS driver takes it all.
        cases = [  # machine, extended KB by BIOS, expanded KB (total, free), serial ports
            (dosbox.Machine(), {"dosbox": 0, "seabios": 15232}, DEFAULT, 2),
            (dosbox.Machine(ems=False, serial_ports=0), {"dosbox": 0, "seabios": 15232}, None, 0),
            (dosbox.Machine(memsize=16, xms=False, ems=False, serial_ports=1),
             {"dosbox": 15360, "seabios": 15232}, None, 1),
            # Above 16 MB the BIOS's figure stands as it is (32 and 63 MB below).
            (dosbox.Machine(memsize=17, xms=False, ems=False, serial_ports=4),
             {"dosbox": 16384, "seabios": 16256}, None, 4),
        ]
        results = self.run_machines([case[0] for case in cases])
        head = BANNER + volume_line(b"D", b"MACHINE")
        disk = disk_lines(2048000, 2048, 0, 0, 0, 0, 2048000)
        for (machine, extended, ems, serial), result in zip(cases, results):
            with self.subTest(machine=machine):
                ems = ems if PEER.expanded_kb is not None else None
                expected = head + disk + machine_lines(extended[PEER.bios], ems, serial=serial)
                self.assert_report(result.output, expected)

    def test_extended_memory_above_16_mb(self):
        cases = [  # machine, extended KB by BIOS
            (dosbox.Machine(memsize=32, xms=False, ems=False), {"dosbox": 31744, "seabios": 31616}),
            (dosbox.Machine(memsize=63, xms=False, ems=False), {"dosbox": 63488, "seabios": 63360}),
        ]
        results = self.run_machines([case[0] for case in cases])
        for (machine, extended), result in zip(cases, results):
            with self.subTest(machine=machine):
                self.assertIn(b"%9d kbytes extended memory\r\n" % extended[PEER.bios],
                              result.output)

    def test_speed_under_fixed_cycles(self):
        reason = PEER.refusal([peers.TIMING_BY_CYCLES])
        if reason is not None:
            self.skipTest(reason)
        # Ticks give 41524 / ticks, rounded to hundreds: one tick is the mended 415.
        cases = [(1, 415), (2, 208), (3, 138), (5, 83), (10, 42)]
        machines = [dosbox.Machine(cycles=dosbox.cycles_for_ticks(ticks)) for ticks, _ in cases]
        results = self.run_machines(machines)
        for (ticks, mhz), result in zip(cases, results):
            with self.subTest(ticks=ticks):
                self.assertIn(b"    80386 CPU Installed  (%dmhz approximate speed)\r\n" % mhz,
                              result.output)


class LocalDrive(PeerCase):
    needs = (peers.FOLDER_CAPACITY,)

    def test_capacity_past_2_gb_is_unsigned(self):
        reason = PEER.refusal([peers.CAPACITY_PAST_2_GB])
        if reason is not None:
            self.skipTest(reason)
        # 64 KB clusters: 63,993 of them make 4,193,845,248 bytes, once printed as
        # -101122048.
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "A.TXT"), "wb") as handle:
                handle.write(b"x")
            mount = dosbox.LocalMount("d", folder, label="BIGDISK", size=(512, 128, 63993, 63956))
            result = PEER.run_one("D:", mounts=[mount])
        expected = (
            BANNER + volume_line(b"D", b"BIGDISK")
            + disk_lines(4193845248, 65536, 0, 0, 65536, 1, 4191420416)
            + machine_lines()
        )
        self.assertEqual(result.output, expected)

    def test_file_sums_stop_at_4_gb(self):
        reason = PEER.refusal([peers.FILES_OF_2_GB])
        if reason is not None:
            self.skipTest(reason)
        # FFFFFFFF + FFFFFFFF + 7FFFFFFF + 80000001 once wrapped to 32768.
        with tempfile.TemporaryDirectory() as folder:
            for name, size in (("A.BIN", 0xFFFFFFFF), ("B.BIN", 0xFFFFFFFF),
                               ("C.BIN", 0x7FFFFFFF), ("D.BIN", 0x80000001)):
                with open(os.path.join(folder, name), "wb") as handle:
                    handle.truncate(size)
            mount = dosbox.LocalMount("d", folder, label="BIGFILES", size=(512, 64, 1000, 10))
            result = PEER.run_one("D:", mounts=[mount])
        expected = (
            BANNER + volume_line(b"D", b"BIGFILES")
            + disk_lines(32768000, 32768, 0, 0, 4294967295, 4, 327680)
            + machine_lines()
        )
        self.assertEqual(result.output, expected)

    def test_label_and_capacity_of_large_clusters(self):
        # 64 sectors of 512 bytes make 32,768-byte clusters, and 40,000 clusters are
        # counted unsigned; the total needs ten digits and widens its field.
        with tempfile.TemporaryDirectory() as folder:
            os.mkdir(os.path.join(folder, "SUB"))
            for name, size in (("A.TXT", 1), ("SUB/B.TXT", 32768), ("SUB/C.TXT", 0)):
                with open(os.path.join(folder, name), "wb") as handle:
                    handle.truncate(size)
            mount = dosbox.LocalMount("d", folder, label="ZEMDISK", size=(512, 64, 40000, 35000))
            result = PEER.run_one("D:", mounts=[mount])
        expected = (
            BANNER + volume_line(b"D", b"ZEMDISK")
            + disk_lines(1310720000, 32768, 0, 0, 65536, 3, 1146880000)
            + machine_lines()
        )
        self.assert_report(result.output, expected)



# A labelled image whose subdirectory holds a directory and a file of its own: the
# root's entries and the subdirectory's are told apart by every search below.
PROBED_TREE = [directory("SUB"), file("A.BIN", 10), directory("SUB\\DEEP"), file("SUB\\B.BIN", 5)]
SUB_ENTRIES = lines(b". 10", b".. 10", b"DEEP 10", b"B.BIN 20")
ROOT_ENTRIES = lines(b"PROBED 08", b"SUB 10", b"A.BIN 20")


class DirectorySearchOnImage(PeerCase):
    """The emulator's own answers to the walk's directory searches on a disk image,
    asked by the probe FINDATTR (one line per entry: name and attribute). Each row
    holds DOS's answer (MS-DOS 3 and later take only the exact attribute 08h as a
    search for the label alone; any other attribute searches the named directory)
    and, where an emulator is known to answer otherwise, that emulator's answer: the
    case expects the fault, so a release that mends it fails here and can be moved to
    DOS's answer. ZEMRATH.EXE keeps the walk's attribute 1Eh, which DOS defines."""

    SEARCHES = [  # attribute, pattern, DOS's answer, {emulator: its known other answer}
        ("16", "D:\\SUB\\*.*", SUB_ENTRIES, {}),
        ("1E", "D:\\SUB\\*.*", SUB_ENTRIES, {"dosbox-x": ROOT_ENTRIES}),
        ("1E", "D:\\NONE\\*.*", lines(b"error 03"), {"dosbox-x": ROOT_ENTRIES}),
        ("08", "D:\\*.*", lines(b"PROBED 08"), {"dosbox": lines(b"error 12")}),
        ("1E", "D:\\*.*", ROOT_ENTRIES, {"dosbox": lines(b"SUB 10", b"A.BIN 20")}),
    ]

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        with tempfile.TemporaryDirectory(prefix="zemrath-images-") as scratch:
            image = os.path.join(scratch, "d.img")
            images.build_hard_disk(image, PROBED_TREE, label="PROBED")
            searches = tuple(f"C:\\FINDATTR {attribute} {pattern}"
                             for attribute, pattern, _, _ in cls.SEARCHES)
            cls.result = PEER.run(
                [dosbox.Command("D: /S", checks=searches)],
                mounts=[dosbox.ImageMount("d", image, geometry=images.IMGMOUNT_SIZE)],
                programs=[probe("FINDATTR.COM")])[0]

    def test_answers_of_the_emulator(self):
        for (attribute, pattern, answer, known), got in zip(self.SEARCHES, self.result.checks):
            with self.subTest(attribute=attribute, pattern=pattern):
                self.assertEqual(got, known.get(PEER.key, answer))

    def test_the_walk_descends_where_the_search_answers_with_the_root(self):
        # With the root's entries for D:\SUB, the walk finds D:\SUB\SUB, and so on
        # until the paths grow too long to be searched.
        descends = PEER.key == "dosbox-x"
        self.assertEqual(b" bytes in D:\\SUB\\SUB\r\n" in self.result.output, descends)
        count = b"19" if descends else b"2"
        self.assertIn(PROGRESS + count + b" Disk Subdirectories plus Root Follow\r\n",
                      self.result.output)


class OlderProcessors(PeerCase):
    """The program as built, on processors older than the 80386: the one refusal line
    and exit code 0, and the memory chain just as it was before the program ran
    (walked by the probe MCBCHAIN before and after). The emulator's own report of its
    processor comes first, so a setting it does not offer is never mistaken for one."""

    needs = (peers.OLDER_PROCESSORS,)
    OFFERED = ["8086", "80186", "286"]  # cputype names
    # An 8088 is not offered by this DOSBox-X: its cputype falls back to "auto". When a
    # release offers it, the check fails and it belongs with the others.
    NOT_OFFERED = ["8088"]

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        command = dosbox.Command("/s", checks_before=("config -get cpu cputype", "C:\\MCBCHAIN"),
                                 checks=("C:\\MCBCHAIN",))

        def one(cpu_type):
            return PEER.run([command], machine=dosbox.Machine(cpu_type=cpu_type),
                            programs=[probe("MCBCHAIN.COM")])[0]

        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            cls.results = dict(zip(cls.OFFERED + cls.NOT_OFFERED,
                                   pool.map(one, cls.OFFERED + cls.NOT_OFFERED)))

    def test_refused_with_the_memory_chain_intact(self):
        for cpu_type in self.OFFERED:
            result = self.results[cpu_type]
            with self.subTest(cpu_type=cpu_type):
                emulated, chain_before = result.checks_before
                self.assertEqual(emulated, lines(cpu_type.encode()))
                self.assertEqual(result.output, b"Requires an 80386 or later processor\r\n")
                self.assertEqual(result.errorlevel, 0)
                self.assertRegex(chain_before, MEMORY_CHAIN)
                self.assertEqual(result.checks[0], chain_before)

    def test_settings_not_offered(self):
        for cpu_type in self.NOT_OFFERED:
            with self.subTest(cpu_type=cpu_type):
                self.assertEqual(self.results[cpu_type].checks_before[0], lines(b"auto"))


LABELLED_ROOT = [
    file("IO.SYS", 40000, "HS"),  # 20 clusters
    file("README.TXT", 2049),     # 2
    file("EMPTY.TXT", 0),         # none
]


class ImageLabel(PeerCase):
    """The volume line of a FAT image with a label. The files lie in the root only,
    so the walk searches no subdirectory of the image."""

    needs = (peers.IMAGE_LABEL,)

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.commands = (dosbox.Command("D: /S"), dosbox.Command("D:"))
        with tempfile.TemporaryDirectory(prefix="zemrath-images-") as scratch:
            image = os.path.join(scratch, "d.img")
            cls.capacity = images.build_hard_disk(image, LABELLED_ROOT, label="ZEMLABEL")
            cls.results = PEER.run(
                list(cls.commands),
                mounts=[dosbox.ImageMount("d", image, geometry=images.IMGMOUNT_SIZE)])

    def test_report_with_the_label(self):
        free = self.capacity.free_clusters * 2048
        head = BANNER + volume_line(b"D", b"ZEMLABEL")
        disk = disk_lines(33429504, 2048, 40960, 1, 4096, 2, free) + machine_lines()
        self.assert_report(self.results[0].output, head + listing(0, [(45056, b"D:\\")]) + disk)
        self.assert_report(self.results[1].output, head + disk)

    def test_parity_with_scripted_machine(self):
        for command, result in zip(self.commands, self.results):
            with self.subTest(arguments=command.arguments):
                expected = images.parity_output(LABELLED_ROOT, self.capacity, command.arguments, b"",
                                         label="ZEMLABEL")
                self.assertEqual(disk_part(result.output), disk_part(expected))


# Sizes on both sides of the clusters the emulators choose for a mounted folder
# (DOSBox 0.74: 65,024 bytes, DOSBox-X: 32,768).
MOUNTED_TREE = [
    file("ROOT.TXT", 1),
    directory("APPS"),
    file("APPS\\TOOL.EXE", 70000),
    directory("APPS\\OLD"),
    file("APPS\\OLD\\A.DAT", 65024),
    file("APPS\\OLD\\B.DAT", 65025),
    directory("DATA"),
    file("DATA\\EMPTY.TXT", 0),
    file("DATA\\X.BIN", 32768),
    file("DATA\\Y.BIN", 32769),
    directory("DATA\\DEEP"),
    directory("DATA\\DEEP\\ER"),
    file("DATA\\DEEP\\ER\\Z.TXT", 5),
    directory("EMPTY"),
]
# The total may follow the listing's final prompt on the same line.
CAPACITY_LINE = re.compile(rb"(\d+) bytes total disk space  \((\d+) bytes per cluster\)\r\n"
                           rb"(?:.*\r\n){2} *(\d+) bytes available on disk\r\n")
# The emulators would each name a mounted folder otherwise.
TREE_LABEL = "ZEMTREE"


def reported_capacity(output):
    """The capacity figures that the emulator gave the program for its drive."""
    found = CAPACITY_LINE.search(output)
    if found is None:
        raise AssertionError(f"no capacity lines in {output!r}")
    total, cluster, free = (int(value) for value in found.groups())
    return images.Capacity(cluster // 512, 512, total // cluster, free // cluster)


# The whole report, then Esc after the first and after the second level of the walk.
MOUNTED_COMMANDS = (dosbox.Command("D: /S"), dosbox.Command("D: /S", b"\x1b"),
                    dosbox.Command("D: /S", b"x\x1b"))


def run_on_mounted_tree(peer):
    with tempfile.TemporaryDirectory(prefix="zemrath-tree-") as folder:
        for entry in MOUNTED_TREE:
            path = os.path.join(folder, *entry.path.split("\\"))
            if entry.kind == "dir":
                os.mkdir(path)
            else:
                with open(path, "wb") as handle:
                    handle.truncate(entry.size)
        mount = dosbox.LocalMount("d", folder, label=TREE_LABEL)
        return peer.run(list(MOUNTED_COMMANDS), mounts=[mount])


def without_cluster_figures(disk_text):
    """The disk part with every figure that the cluster size decides blanked out."""
    text = re.sub(rb" *\d+ bytes (in|total|available)", rb" # bytes \1", disk_text)
    return re.sub(rb"\(\d+ bytes per cluster\)", b"(# bytes per cluster)", text)


class MountedTree(PeerCase):
    """The full report of one directory tree mounted as a folder. The emulator
    decides the cluster size and the free space of such a drive; everything else
    follows from the tree, and is the scripted machine's report for the same tree
    with the same capacity figures."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.results = run_on_mounted_tree(PEER)
        cls.result = cls.results[0]

    def test_report_follows_from_the_tree(self):
        capacity = reported_capacity(self.result.output)
        expected = images.parity_output(MOUNTED_TREE, capacity, "D: /S", b"", label=TREE_LABEL)
        self.assertEqual(disk_part(self.result.output), disk_part(expected))
        self.assert_report(self.result.output[len(disk_part(self.result.output)):],
                           b"\r\n" + machine_lines())
        self.assertTrue(self.result.output.startswith(BANNER + volume_line(b"D", b"ZEMTREE")))

    def test_escape_between_levels_ends_without_report(self):
        for command, result in zip(MOUNTED_COMMANDS[1:], self.results[1:]):
            with self.subTest(keys=command.keys):
                self.assertEqual(result.output, BANNER + volume_line(b"D", b"ZEMTREE"))
                self.assertEqual(result.errorlevel, 0)
        # Six subdirectories, one of them empty, and eight files.
        self.assertIn(PROGRESS + b"6 Disk Subdirectories plus Root Follow\r\n", self.result.output)
        self.assertIn(b" bytes in 8 user files\r\n", self.result.output)

    def test_same_as_the_other_emulator(self):
        if PEER is not peers.DOSBOX_X:
            self.skipTest("compared once, from the DOSBox-X run")
        missing = peers.DOSBOX.missing()
        if missing is not None:
            if os.environ.get("ZEMRATH_REQUIRE_ALL") == "1":
                self.fail(f"{peers.DOSBOX.name}: {missing}")
            self.skipTest(missing)
        other = run_on_mounted_tree(peers.DOSBOX)[0]
        self.assertEqual(without_cluster_figures(disk_part(self.result.output)),
                         without_cluster_figures(disk_part(other.output)))


# The kernel's prompt for the other letter of the one floppy drive, as it stands on a
# cleared screen.
def floppy_prompt(remove, insert):
    return b"Remove diskette in drive %s:\nInsert diskette in drive %s:\n" % (remove, insert) \
        + PROMPT


CRITICAL_ERROR = (b"Error reading from drive B: DOS area: general failure\n"
                  b"(A)bort, (I)gnore, (R)etry, (F)ail?")


class FloppyPrompts(PeerCase):
    """On a real kernel the floppy check follows the kernel's own course, answered
    here as a user would. With one floppy drive, B: is that drive under a second
    letter: the kernel asks for the diskette of the letter named, and after a key
    the program refuses the floppy drive as ever. An empty drive brings the
    critical-error prompt: Fail hands the failure to the program (the directory read
    and then the change of directory each ask), which takes the drive for one that
    is not there; Retry after a diskette is put in goes on to the refusal."""

    needs = (peers.KERNEL, peers.TYPED_KEYS, peers.SCREEN)
    REFUSED = BANNER + lines(b"Cannot check floppy drives")

    def test_one_drive_under_two_letters(self):
        def asked(remove, insert):
            return Typing(("ret",), after=floppy_prompt(remove, insert))

        results = PEER.run([
            dosbox.Command("B:", typed=(asked(b"A", b"B"),)),
            dosbox.Command("a: /s", typed=(asked(b"B", b"A"),)),
            dosbox.Command("A:"),  # the drive is A: already: no prompt
        ])
        for result, remove, insert in zip(results, (b"A", b"B"), (b"B", b"A")):
            with self.subTest(drive=insert):
                self.assertEqual(result.output, self.REFUSED)
                self.assertEqual(result.errorlevel, 0)
                self.assertEqual(result.screens[0].rstrip(b"\n"), floppy_prompt(remove, insert))
        self.assertEqual(results[2].output, self.REFUSED)

    def test_empty_drive_failed_then_retried_with_a_diskette(self):
        with tempfile.TemporaryDirectory(prefix="zemrath-floppy-") as scratch:
            diskette = os.path.join(scratch, "b.img")
            images.build_floppy(diskette)
            fail = Typing(("f",), after=CRITICAL_ERROR)
            retry = Typing(("r",), after=CRITICAL_ERROR,
                           monitor=(f"change floppy1 {diskette} raw",))
            results = PEER.run([dosbox.Command("B:", typed=(fail, fail)),
                                dosbox.Command("/S b:", typed=(retry,))],
                               options=qemu_runner.Options(second_floppy_drive=True))
        failed, retried = results
        self.assertEqual(failed.output, BANNER + lines(b"Invalid Drive Specified"))
        self.assertEqual(failed.errorlevel, 0)
        self.assertEqual(failed.screens[1].rstrip(b"\n"), CRITICAL_ERROR + b"\n" + CRITICAL_ERROR)
        self.assertEqual(retried.output, self.REFUSED)
        self.assertEqual(retried.screens[0].rstrip(b"\n"), CRITICAL_ERROR)


class TypedKeys(ImageCase):
    """FullReport's keys typed on the keyboard instead of read from a file: a poll
    takes a key only when one was typed, so keys typed ahead are taken one per poll
    as from a file, and Esc typed during the walk ends it without a report."""

    needs = (peers.IMAGE_WALK, peers.TYPED_KEYS)
    trees = {"d": FULL_TREE}
    commands = (
        dosbox.Command("/SUB D:", typed=(Typing(("esc",)),)),         # Esc after level 1
        dosbox.Command("D: /S", typed=(Typing(("x", "esc")),)),       # after level 2
        dosbox.Command("D: /S", typed=(Typing(("f1", "esc")),)),      # a function key
        dosbox.Command("D: /S", typed=(Typing(("a", "b", "esc")),)),  # after level 3
        dosbox.Command("D: /S", typed=(Typing(("a", "b", "c", "esc")),)),  # at the pause
    )

    def test_escape_during_the_walk_ends_without_report(self):
        for command, result in zip(self.commands[:4], self.results):
            with self.subTest(keys=command.typed[0].keys):
                self.assertEqual(result.output, FULL_HEAD)
                self.assertEqual(result.errorlevel, 0)

    def test_escape_at_the_listing_pause_goes_on(self):
        expected = (FULL_HEAD + listing(6, FULL_LISTING, final_pause=True) + FULL_DISK
                    + machine_lines())
        self.assert_report(self.results[4].output, expected)


FAT32_TREE = [
    file("B.TXT", 513),
    file("H.SYS", 1000, "HS"),
    directory("DATA"),
    file("DATA\\A.TXT", 1),
    directory("DATA\\SUB"),
    file("DATA\\SUB\\C.BIN", 70000),
]


class Fat32Volume(PeerCase):
    """A FAT32 volume of 128,929 clusters of 512 bytes. The kernel's free-space call
    answers in 16-bit figures: it doubles the cluster and halves the counts until
    they fit, and the program rounds every file up to the cluster it was told of."""

    needs = (peers.FAT32,)

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        with tempfile.TemporaryDirectory(prefix="zemrath-images-") as scratch:
            image = os.path.join(scratch, "d.img")
            cls.capacity = images.build_hard_disk(image, FAT32_TREE, sectors_per_cluster=1,
                                                  label="ZEMFAT32", fat32=True)
            cls.results = PEER.run([dosbox.Command("D: /S")],
                                   mounts=[dosbox.ImageMount("d", image)])

    def test_capacity_of_the_image(self):
        self.assertEqual(self.capacity, images.Capacity(1, 512, 128929, 128784))

    def test_report_in_the_clusters_the_kernel_gives(self):
        # 64,464 clusters of 1,024 bytes, 64,392 free; C.BIN takes 69 of them.
        expected = (BANNER + volume_line(b"D", b"ZEMFAT32")
                    + listing(2, [(2048, b"D:\\"), (1024, b"D:\\DATA"), (70656, b"D:\\DATA\\SUB")])
                    + disk_lines(66011136, 1024, 1024, 1, 72704, 3, 65937408)
                    + machine_lines())
        self.assert_report(self.results[0].output, expected)

    def test_parity_with_scripted_machine(self):
        reported = images.Capacity(2, 512, 64464, 64392)
        expected = images.parity_output(FAT32_TREE, reported, "D: /S", b"", label="ZEMFAT32")
        self.assertEqual(disk_part(self.results[0].output), disk_part(expected))


def long_path_tree(leaves):
    """A chain of seven directories of eight-letter names, then `leaves` directories
    at its end: from the chain's fifth directory on, a listing line is wider than the
    80 columns of the screen (the leaves' lines take 89)."""
    chain = "\\".join(f"{letter}1234567" for letter in "ABCDEFG")
    entries = [directory("\\".join(chain.split("\\")[: depth + 1])) for depth in range(7)]
    entries += [directory(f"{chain}\\L{number:02d}") for number in range(1, leaves + 1)]
    return entries


def logical_lines(screen):
    """The lines on a text screen, a row of all 80 columns joined with the next."""
    found, current = [], b""
    for row in screen.split(b"\n"):
        current += row
        if len(row) < qemu_runner.COLUMNS:
            found.append(current)
            current = b""
    return found


class LongPathPages(ImageCase):
    """A listing of lines wider than the screen, on the screen: every line must stand
    whole on the screen at some pause (or at the end), none scrolled away unseen."""

    needs = (peers.IMAGE_WALK, peers.TYPED_KEYS, peers.SCREEN)
    trees = {"d": long_path_tree(30)}
    commands = (dosbox.Command("D: /S", on_screen=True,
                               typed=(Typing(("spc",), after=PROMPT, repeat=True),)),)

    def test_every_line_seen(self):
        seen = {line for screen in self.results[0].screens for line in logical_lines(screen)}
        paths = sorted(b"D:\\" + entry.path.encode() for entry in self.trees["d"])
        unseen = [path for path in [b"D:\\"] + paths if b"        0 bytes in " + path not in seen]
        self.assertEqual(unseen, [])


if __name__ == "__main__":
    unittest.main()
