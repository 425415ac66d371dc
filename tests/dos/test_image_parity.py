"""One report of each FAT image from three sides: the Linux program reading the image
itself, ZEMRATH.EXE reading it through DOSBox, and the core on the scripted machine
given the same tree."""

import os
import re
import shutil
import sys
import tempfile
import unittest

import disk_images
import dosbox_runner

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

import fat_images as fat  # noqa: E402
from linux_reports import DOS_LINE_END, disk_part, report_lines, run_zemrath  # noqa: E402

FAT16_TREE = fat.FIXTURE_TREE


def scripted_report(tree, capacity, letter, label=None):
    """The disk part that the core prints on the scripted machine for the same tree."""
    output = disk_images.parity_output(tree, capacity, f"{letter}: /S", b"", letter,
                                       label=label)
    return disk_part(report_lines(output, DOS_LINE_END))


class ThreeWayParity(unittest.TestCase):
    """One report of each image from the Linux program reading the image itself, from
    ZEMRATH.EXE reading it through DOSBox, and from the core on the scripted machine
    given the same tree.

    DOSBox 0.74 shows no label of an image and does not enter its hidden or system
    directories, so for the image that has them only the lines DOSBox can show are
    compared with it: the listing lines outside those directories and the capacity;
    the scripted machine, which knows the label and enters every directory, is
    compared whole."""

    PLAIN = fat.PLAIN_FIXTURE_TREE
    FLOPPY_TREE = fat.FLOPPY_TREE

    @classmethod
    def setUpClass(cls):
        if os.environ.get("ZEMRATH_DOS_PEER", "dosbox") != "dosbox":
            raise unittest.SkipTest("compared with DOSBox 0.74 only")
        cls.scratch = tempfile.TemporaryDirectory(prefix="zemrath-parity-")
        cls.addClassCleanup(cls.scratch.cleanup)
        if not os.environ.get("ZEMRATH_DOS_EXE"):
            # A build without the DOS program (the clang and sanitizer ones) has no
            # third side to compare.
            raise unittest.SkipTest("this build makes no ZEMRATH.EXE")
        if shutil.which("dosbox") is None:
            if os.environ.get("ZEMRATH_REQUIRE_ALL") == "1":
                raise AssertionError("DOSBox missing")
            raise unittest.SkipTest("DOSBox missing")
        cls.plain = os.path.join(cls.scratch.name, "plain.img")
        cls.attributed = os.path.join(cls.scratch.name, "attributed.img")
        cls.floppy = os.path.join(cls.scratch.name, "floppy.img")
        cls.capacity = {
            "D": disk_images.build_hard_disk(cls.plain, cls.PLAIN),
            "E": disk_images.build_hard_disk(cls.attributed, FAT16_TREE),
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
