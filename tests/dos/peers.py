"""The three PCs that the DOS suite runs ZEMRATH.EXE on: two emulators with a DOS of
their own, and QEMU booting the FreeDOS kernel; what each one decides about its PC,
and what each one cannot show.

ZEMRATH_DOS_PEER picks one for a run of the suite ("dosbox", the default, "dosbox-x"
or "qemu"); CTest runs the suite once for each.
"""

import dataclasses
import os
import types

import dosbox_runner
import dosbox_x_runner
import qemu_runner

# What a case may need that an emulator may not give.
OLDER_PROCESSORS = "processors older than the 80386"
IMAGE_LABEL = "the volume label of a disk image"
IMAGE_WALK = "a walk into the subdirectories of a disk image"
TIMING_BY_CYCLES = "a speed loop timed by the fixed cycles alone"
NO_DRIVE_B = "a PC without a B drive"
NO_FLOPPY_DRIVE = "a PC without a floppy drive"
FOLDER_CAPACITY = "a host folder mounted with the capacity figures it is given"
KERNEL = "the prompts of a real DOS kernel (its own floppy and critical-error prompts)"
TYPED_KEYS = "keys typed on the keyboard while the program runs"
SCREEN = "the text screen while the program runs"
FAT32 = "a FAT32 volume"
FILES_OF_2_GB = "files of 2 GB and more in a mounted folder"
CAPACITY_PAST_2_GB = "a drive whose free-space figures pass 2 GB"


@dataclasses.dataclass(frozen=True)
class Peer:
    key: str
    name: str
    runner: types.ModuleType
    # The emulated PC's own figures under the suite's default machine.
    expanded_kb: tuple[int, int]  # total, free
    parallel_ports: int
    cannot: dict  # need -> why not
    bios: str = "dosbox"  # whose BIOS figures the PC reports
    conventional_kb: int = 640
    extended_kb: int = 0  # under the default machine
    # The speed loop is timed by the host's clock, so its figure is one the loop can
    # give but not a fixed one.
    speed_follows_host: bool = False

    def run(self, commands, **options):
        return self.runner.run(commands, **options)

    def run_one(self, arguments="", keys=b"", **options):
        return self.run([dosbox_runner.Command(arguments, keys)], **options)[0]

    def missing(self):
        """None when the emulator can run here, else the reason it cannot."""
        return self.runner.available()

    def refusal(self, needs):
        """Why this emulator cannot run a case with these needs, or None."""
        for need in needs:
            if need in self.cannot:
                return f"{self.name} cannot show {need}: {self.cannot[need]}"
        return None


DOSBOX = Peer(
    key="dosbox",
    name="DOSBox 0.74",
    runner=dosbox_runner,
    expanded_kb=(16384, 15168),
    parallel_ports=3,
    cannot={
        OLDER_PROCESSORS: "its cputype setting offers nothing older than the 80386",
        IMAGE_LABEL: "its DOS finds no volume label on a mounted image",
    } | dict.fromkeys([KERNEL, TYPED_KEYS, SCREEN], "its DOS is the emulator's own, and "
                      "the runner neither types into nor reads the screen of the session")
      | {FAT32: "its DOS reads no FAT32 image"},
)

DOSBOX_X = Peer(
    key="dosbox-x",
    name="DOSBox-X",
    runner=dosbox_x_runner,
    expanded_kb=(14912, 14912),
    parallel_ports=0,
    cannot={
        IMAGE_WALK: "on an image it answers a search of D:\\SUB\\*.* with attribute 1Eh "
        "with the root's entries, so every walk of an image descends without end "
        "(see DirectorySearchOnImage)",
        TIMING_BY_CYCLES: "its timer ticks follow the host's load too: with the cycles "
        "of a ten-tick loop a busy host got 38 MHz for 42",
        FILES_OF_2_GB: "the runner hands it each file read whole into Node, which reads "
        "no file of 2 GiB or more",
        CAPACITY_PAST_2_GB: "its free-space call gives a mounted folder of 64 KB clusters "
        "as 65,535 clusters of 32 KB (2,147,450,880 bytes), as MS-DOS's own 2 GB limit",
    } | dict.fromkeys([KERNEL, TYPED_KEYS, SCREEN], "its DOS is the emulator's own, and "
                      "the runner neither types into nor reads the screen of the session")
      | {FAT32: "its walk of an image never ends (see IMAGE_WALK)"},
)

QEMU = Peer(
    key="qemu",
    name="FreeDOS under QEMU",
    runner=qemu_runner,
    expanded_kb=None,  # no memory manager on the diskette
    parallel_ports=1,
    bios="seabios",
    # The BIOS keeps 1 KB at the top of conventional memory, and without an XMS driver
    # the extended memory is the BIOS's figure (less the 128 KB it keeps for itself).
    conventional_kb=639,
    extended_kb=15232,
    speed_follows_host=True,
    cannot={
        OLDER_PROCESSORS: "its PC is an 80486; QEMU offers nothing older",
        TIMING_BY_CYCLES: "its clock is the host's: the loop takes less than a timer tick "
        "or just over one, as the host allows",
        NO_DRIVE_B: "with one floppy drive the kernel gives B: to it as well "
        "(FloppyPrompts shows its prompt)",
        NO_FLOPPY_DRIVE: "the kernel boots from the diskette in A:",
        FOLDER_CAPACITY: "a host folder becomes a disk image, whose free space is what "
        "its files leave",
    },
)

PEERS = {peer.key: peer for peer in (DOSBOX, DOSBOX_X, QEMU)}


def selected():
    key = os.environ.get("ZEMRATH_DOS_PEER", DOSBOX.key)
    if key not in PEERS:
        raise AssertionError(f"ZEMRATH_DOS_PEER={key!r}: not one of {', '.join(PEERS)}")
    return PEERS[key]
