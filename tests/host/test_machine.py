"""The machine lines of the Linux program's report against what the kernel shows of
this machine, worked out here from the same files: the firmware memory map (or
MemTotal), the serial lines with a UART, the parallel ports."""

import glob
import os
import re
import resource
import subprocess
import tempfile
import unittest

BINARY = os.environ.get("ZEMRATH_BINARY", "../../build/zemrath")


def first_line(path):
    try:
        with open(path) as file:
            return file.readline().strip()
    except OSError:
        return None


def memory_map():
    regions = []
    for entry in glob.glob("/sys/firmware/memmap/*"):
        start, end, kind = (first_line(os.path.join(entry, name))
                            for name in ("start", "end", "type"))
        if None not in (start, end, kind):
            regions.append((int(entry.rsplit("/", 1)[1]), int(start, 16), int(end, 16) + 1,
                            kind))
    return sorted(regions)


def mem_total_kb():
    with open("/proc/meminfo") as meminfo:
        for line in meminfo:
            if line.startswith("MemTotal:"):
                return int(line.split()[1])
    return 0


def expected_conventional_kb():
    regions = memory_map()
    if not regions or regions[0][0] != 0 or regions[0][3] != "System RAM":
        return 640
    _, start, end, _ = regions[0]
    return (min(end, 640 * 1024) - start) // 1024


def expected_extended_kb():
    megabyte = 1 << 20
    ram = sum(end - max(start, megabyte) for _, start, end, kind in memory_map()
              if kind == "System RAM" and end > megabyte)
    return ram // 1024 if ram else mem_total_kb() - 1024


def expected_serial_ports():
    lines = [tty for tty in glob.glob("/sys/class/tty/ttyS*")
             if first_line(os.path.join(tty, "type")) not in (None, "", "0")]
    return min(len(lines), 7)


def expected_parallel_ports():
    ports = len(glob.glob("/sys/bus/parport/devices/parport*"))
    if ports == 0:
        for device in glob.glob("/sys/bus/pnp/devices/*"):
            try:
                with open(os.path.join(device, "id")) as ids:
                    ports += any(line.strip() in ("PNP0400", "PNP0401") for line in ids)
            except OSError:
                pass
    return min(ports, 3)


MACHINE_LINES = re.compile(
    rb"\n(?P<conventional> *\d+ kbytes total DOS memory)\n"
    rb"(?P<extended> *(?P<extended_kb>\d+)) kbytes extended memory\n"
    rb"\n"
    rb"(?P<processor>    80386 CPU Installed  \()(?P<mhz>\d+)mhz approximate speed\)\n"
    rb"(?P<rest>.*)\Z", re.S)


class MachineLines(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with tempfile.TemporaryDirectory() as tree:
            environment = dict(os.environ, ZEMRATH_DRIVE_T=tree)
            run = subprocess.run([BINARY, "t:"], stdin=subprocess.DEVNULL,
                                 capture_output=True, env=environment, timeout=60)
        cls.exit_code = run.returncode
        cls.lines = MACHINE_LINES.search(run.stdout)

    def setUp(self):
        self.assertEqual(self.exit_code, 0)
        self.assertIsNotNone(self.lines, "no machine lines in the report")

    def test_conventional_memory_is_the_first_map_entry_below_640_kb(self):
        expected = expected_conventional_kb()
        self.assertLessEqual(expected, 640)
        self.assertEqual(self.lines["conventional"],
                         b"%9d kbytes total DOS memory" % expected)

    def test_extended_memory_is_the_ram_above_the_first_megabyte(self):
        figure = int(self.lines["extended_kb"])
        expected = expected_extended_kb()
        self.assertGreater(expected, 0)
        self.assertLessEqual(abs(figure - expected), expected / 100)
        self.assertEqual(self.lines["extended"], b"%9d" % figure)

    def test_the_clock_is_a_plausible_one(self):
        self.assertGreaterEqual(int(self.lines["mhz"]), 200)
        self.assertLessEqual(int(self.lines["mhz"]), 10000)

    def test_no_expanded_memory_coprocessor_and_ports_end_the_report(self):
        self.assertEqual(self.lines["rest"],
                         b"    80387 Coprocessor Installed\n"
                         b"        %d Parallel Port(s)\n"
                         b"        %d Serial Port(s)\n"
                         % (expected_parallel_ports(), expected_serial_ports()))


def run_with_descriptors(limit):
    """The program on an empty drive with at most `limit` descriptors (0, 1 and 2 among
    them), as `ulimit -n` leaves them."""
    def limit_descriptors():
        resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))
    with tempfile.TemporaryDirectory() as tree:
        environment = dict(os.environ, ZEMRATH_DRIVE_T=tree)
        return subprocess.run([BINARY, "t:"], stdin=subprocess.DEVNULL, capture_output=True,
                              env=environment, timeout=60, preexec_fn=limit_descriptors)


@unittest.skipIf(os.environ.get("ZEMRATH_SANITIZED") == "1",
                 "the sanitizers' runtime needs descriptors of its own")
class FewDescriptors(unittest.TestCase):
    """The survey reads one kernel file at a time: one descriptor beside the drive's
    root is enough for every figure, and a figure read with none left says so."""

    def expected_lines(self):
        return (b"%9d kbytes total DOS memory" % expected_conventional_kb(),
                b"        %d Parallel Port(s)\n"
                b"        %d Serial Port(s)\n" % (expected_parallel_ports(),
                                                   expected_serial_ports()))

    def test_one_descriptor_to_spare_gives_the_figures_of_any_other_run(self):
        for limit in (5, 6):
            with self.subTest(limit=limit):
                run = run_with_descriptors(limit)
                self.assertEqual((run.returncode, run.stderr), (0, b""))
                lines = MACHINE_LINES.search(run.stdout)
                self.assertIsNotNone(lines, run.stdout)
                conventional, ports = self.expected_lines()
                self.assertEqual(lines["conventional"], conventional)
                # Exactly the map's figure, not the kernel total's (some 2% lower).
                self.assertEqual(int(lines["extended_kb"]), expected_extended_kb())
                self.assertTrue(lines["rest"].endswith(ports), lines["rest"])

    def test_a_figure_read_with_no_descriptor_left_is_right_or_said_to_be_unread(self):
        run = run_with_descriptors(4)
        self.assertEqual(run.returncode, 0, run.stderr)
        lines = MACHINE_LINES.search(run.stdout)
        self.assertIsNotNone(lines, run.stdout)
        conventional, ports = self.expected_lines()
        said = run.stderr.decode()
        for figure, right in (
                ("conventional memory", lines["conventional"] == conventional),
                ("extended memory", int(lines["extended_kb"]) == expected_extended_kb()),
                ("the ports", lines["rest"].endswith(ports))):
            with self.subTest(figure=figure):
                self.assertTrue(
                    right or re.search(r"^zemrath: %s could not be read \(/\S+: Too many "
                                       r"open files\)$" % figure, said, re.M), said)


if __name__ == "__main__":
    unittest.main()
