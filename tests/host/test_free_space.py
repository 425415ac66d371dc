"""The space figures of a directory drive are its file system's: the total its blocks
make, and as available what an ordinary user may still write, not the blocks kept back
for root. A small ext4 of its own, with blocks kept back, holds still while it is read."""

import os
import re
import subprocess
import tempfile
import unittest

from walk_reference import parse_report, run_zemrath, system_program


class FreeSpace(unittest.TestCase):
    def test_available_is_what_a_user_may_write(self):
        scratch = tempfile.mkdtemp(prefix="zemrath-space-")
        self.addCleanup(os.rmdir, scratch)
        image = os.path.join(scratch, "disk.img")
        mounted = os.path.join(scratch, "mounted")
        os.mkdir(mounted)
        self.addCleanup(os.rmdir, mounted)
        with open(image, "wb") as written:
            written.truncate(16 * 1024 * 1024)
        self.addCleanup(os.remove, image)
        mkfs = system_program("mkfs.ext4")
        if mkfs is None:
            self.skipTest("mkfs.ext4 is not installed (Debian's e2fsprogs)")
        made = subprocess.run([mkfs, "-q", "-m", "10", image], capture_output=True,
                              check=False)
        if made.returncode != 0 or os.system("mount -o loop %s %s 2>/dev/null"
                                             % (image, mounted)) != 0:
            self.skipTest("cannot make and mount an ext4 image here (needs mkfs.ext4 and "
                          "loop mounts)")
        self.addCleanup(os.system, "umount %s" % mounted)
        volume = os.statvfs(mounted)
        self.assertLess(volume.f_bavail, volume.f_bfree)  # blocks are kept back
        output = run_zemrath(["t:"], {"T": mounted}).stdout
        printed = parse_report(output)
        self.assertEqual(printed.cluster, volume.f_frsize)
        self.assertEqual(printed.total_bytes, volume.f_blocks * volume.f_frsize)
        available = re.search(rb"\n *(\d+) bytes available on disk\n", output)
        self.assertIsNotNone(available, output)
        self.assertEqual(int(available.group(1)), volume.f_bavail * volume.f_frsize)


if __name__ == "__main__":
    unittest.main()
