"""Runs ZEMRATH.EXE under a real DOS kernel: the FreeDOS boot diskette in freedos/
booted by QEMU (qemu-system-i386, an 80486 PC), headless.

The diskette is drive A:; a hard-disk image made for the run is C: and holds the
program, the key files, the probes and RUN.BAT (the DOSBox runner's, with this
kernel's own ERRORLEVEL); the test's hard-disk images follow as D:, E: and so on. The
diskette's AUTOEXEC.BAT hands over to RUN.BAT, whose last line is POWEROFF.COM, which
ends the emulator through its debug exit port. The files RUN.BAT wrote on C: are read
back with mtools.

A command may take its keys from the keyboard instead of a file: the runner types
them through QEMU's machine protocol (QMP send-key), either ahead of the program
(KEYGATE.COM holds the batch file until they are in the BIOS keyboard buffer) or when
a text shows on the screen, which the runner reads from the video memory at B8000h
(QMP pmemsave). The probe reports its place on the debug console port, which QEMU
writes to a file. Every run has its own folder for the socket and the files, so runs
go side by side.
"""

import dataclasses
import json
import os
import shutil
import socket
import subprocess
import tempfile
import time

import disk_images as images
import dosbox_runner as dosbox

HERE = os.path.dirname(os.path.abspath(__file__))
FLOPPY = os.path.join(HERE, "freedos", "freedos-boot-1440k.img")
QEMU = "qemu-system-i386"
ROWS, COLUMNS = 25, 80
SCREEN = 0xB8000
EXIT_PORT = 0xF4
# isa-debug-exit ends QEMU with twice the value written, plus one.
POWERED_OFF = 1


@dataclasses.dataclass(frozen=True)
class Typing:
    """Keys typed on the keyboard, by their QEMU key codes ("esc", "x", "ret", "f1",
    "shift-a"). With `after` None they are typed before the program starts;
    otherwise once the screen's text ends with `after` (see ends_with): the screen
    is kept first, then the `monitor` lines (such as putting a diskette in) are
    given, then the keys are typed."""
    keys: tuple[str, ...]
    after: bytes | None = None
    monitor: tuple[str, ...] = ()
    # Answered every time it shows, until the program ends (as many pages as come).
    repeat: bool = False


@dataclasses.dataclass(frozen=True)
class Options:
    """What this PC may have beyond the DOSBox settings: an empty second floppy drive."""
    second_floppy_drive: bool = False


class QemuError(AssertionError):
    pass


def available():
    """None when QEMU can run, else why not."""
    if shutil.which(QEMU) is None:
        return "QEMU not installed (qemu-system-i386, Debian's qemu-system-x86)"
    if not os.path.isfile(FLOPPY):
        return f"no FreeDOS diskette at {FLOPPY}"
    return None


def screen_text(memory):
    """The text screen, one line per row without its trailing blanks."""
    characters = memory[0 : ROWS * COLUMNS * 2 : 2]
    rows = [characters[row * COLUMNS : (row + 1) * COLUMNS].rstrip(b" ") for row in range(ROWS)]
    return b"\n".join(rows)


def ends_with(screen, text):
    """Whether the screen's text, up to its last row that holds anything (where a
    prompt waits), ends with `text` (rows joined by line feeds)."""
    return screen.rstrip(b"\n").endswith(text)


class Monitor:
    """QEMU's machine protocol (QMP), on a Unix socket in the work folder."""

    def __init__(self, path, process, deadline):
        while True:
            self.socket = socket.socket(socket.AF_UNIX)
            try:
                self.socket.connect(path)
                break
            except OSError:
                self.socket.close()
                if process.poll() is not None or time.monotonic() > deadline:
                    raise QemuError("the QEMU monitor did not open")
                time.sleep(0.05)
        self.socket.settimeout(30)
        self.replies = self.socket.makefile("rb")
        json.loads(self.replies.readline())  # the greeting
        self.execute("qmp_capabilities")

    def execute(self, name, **arguments):
        self.socket.sendall(json.dumps({"execute": name, "arguments": arguments}).encode())
        while True:
            line = self.replies.readline()
            if not line:
                raise QemuError(f"the QEMU monitor closed during {name}")
            reply = json.loads(line)
            if "error" in reply:
                raise QemuError(f"QEMU refused {name} {arguments}: {reply['error']}")
            if "return" in reply:
                return reply["return"]
            # Anything else is an event, which no run waits for.

    def human(self, line):
        """A line for the human monitor, such as `change floppy0 FILE`."""
        return self.execute("human-monitor-command", **{"command-line": line})

    def send_key(self, key):
        self.execute("send-key", keys=[{"type": "qcode", "data": part}
                                       for part in key.split("-")])

    def screen(self, work):
        dump = os.path.join(work, "screen.bin")
        self.execute("pmemsave", val=SCREEN, size=ROWS * COLUMNS * 2, filename=dump)
        with open(dump, "rb") as handle:
            return screen_text(handle.read())

    def close(self):
        self.replies.close()
        self.socket.close()


def _errorlevel_lines(index):
    # This shell expands %ERRORLEVEL%.
    return [f"ECHO %ERRORLEVEL%> C:\\R{index}.TXT"]


def _ahead(command):
    return [key for typing in command.typed if typing.after is None for key in typing.keys]


def _gates(index, command):
    """KEYGATE before a program whose keys are typed (after it, see _end_gate)."""
    # A clean screen, so that no prompt of an earlier program is taken for this one's.
    lines = ["CLS"] if command.typed or command.on_screen else []
    if command.typed:
        ahead = len(_ahead(command))
        if ahead > 9:
            raise QemuError("KEYGATE waits for nine keys typed ahead at most")
        lines.append(f"C:\\KEYGATE.COM {ahead} start {index}")
    return lines


def _end_gate(index, command):
    """KEYGATE after a program whose keys are typed or whose screen is kept, so that
    the screen is read before anything else is written on it."""
    return [f"C:\\KEYGATE.COM 0 end {index}"] if command.typed or command.on_screen else []


def _autoexec():
    # Without CALL: the shell reads on from C:, so A: may change under it.
    return b"@ECHO OFF\r\nC:\\RUN.BAT\r\n"


def _hard_disks(mounts, work):
    """The test's hard disks as (letter, image), from D: on; a folder becomes an
    image of its tree."""
    disks = []
    for mount in sorted(mounts, key=lambda m: m.letter.lower()):
        if getattr(mount, "floppy", False):
            continue  # A: always holds the boot diskette
        if isinstance(mount, dosbox.LocalMount):
            image = os.path.join(work, f"FOLDER_{mount.letter.upper()}.IMG")
            images.build_from_folder(image, mount.directory, mount.label, mount.size)
            disks.append((mount.letter, image))
        else:
            disks.append((mount.letter, mount.image))
    for number, (letter, _) in enumerate(disks):
        if letter.lower() != chr(ord("d") + number):
            raise QemuError(f"drive {letter}: the kernel names hard disks C:, D:, ... in order")
    return disks


def _command_line(work, machine, options, c_image, disks, floppy):
    line = [QEMU, "-M", "pc", "-cpu", "486", "-m", str(machine.memsize), "-accel", "tcg",
            "-display", "none", "-no-reboot", "-boot", "a",
            "-qmp", f"unix:{os.path.join(work, 'monitor')},server=on,wait=off",
            "-chardev", f"file,id=gate,path={os.path.join(work, 'gate.txt')}",
            "-device", "isa-debugcon,iobase=0xe9,chardev=gate",
            "-device", f"isa-debug-exit,iobase={EXIT_PORT:#x},iosize=0x04",
            "-parallel", "null", "-net", "none",
            "-drive", f"file={floppy},format=raw,if=floppy,index=0"]
    if options.second_floppy_drive:
        line += ["-drive", "if=floppy,index=1"]
    line += ["-serial", "null"] * machine.serial_ports or ["-serial", "none"]
    line += ["-drive", f"file={c_image},format=raw,if=ide,index=0"]
    for number, (_, image) in enumerate(disks, 1):
        # The test's image stays as it was: writes go to a throwaway layer.
        line += ["-drive", f"file={image},format=raw,if=ide,index={number},snapshot=on"]
    return line


def _c_drive(work, names):
    image = os.path.join(work, "c.img")
    images.build_hard_disk(image, [])
    images.copy_in(image, [os.path.join(work, name) for name in names])
    return image


class _Session:
    """Follows one run: the gate lines on the debug port, and the keys each asks for."""

    def __init__(self, work, commands, process, monitor, deadline):
        self.work, self.commands = work, commands
        self.process, self.monitor, self.deadline = process, monitor, deadline
        self.gate_lines_seen = 0
        self.screens = {index: [] for index in range(1, len(commands) + 1)}

    def gate_lines(self):
        try:
            with open(os.path.join(self.work, "gate.txt"), "rb") as handle:
                return handle.read().split(b"\r\n")[:-1]
        except FileNotFoundError:
            return []

    def wait(self, ready, what):
        while True:
            try:
                if ready():
                    return
            except OSError:
                pass  # the monitor is gone when QEMU is
            if self.process.poll() is not None:
                raise QemuError(f"QEMU ended while waiting for {what}")
            if time.monotonic() > self.deadline:
                raise QemuError(f"no {what} in time; the screen:\n"
                                + self.monitor.screen(self.work).decode("cp437"))
            time.sleep(0.05)

    def next_gate(self):
        """The next line KEYGATE writes, or None when QEMU ends first."""
        while True:
            lines = self.gate_lines()
            if len(lines) > self.gate_lines_seen:
                self.gate_lines_seen += 1
                return lines[self.gate_lines_seen - 1].decode("latin-1")
            if self.process.poll() is not None:
                return None
            if time.monotonic() > self.deadline:
                raise QemuError("RUN.BAT did not end in time; the screen:\n"
                                + self.monitor.screen(self.work).decode("cp437"))
            time.sleep(0.05)

    def type(self, keys):
        for key in keys:
            self.monitor.send_key(key)

    def follow(self):
        while (gate := self.next_gate()) is not None:
            place, index = gate.split()
            index = int(index)
            command = self.commands[index - 1]
            if place == "end":
                self.screens[index].append(self.monitor.screen(self.work))
                self.type(["spc"])
                continue
            # "spc" lets KEYGATE go on; the keys typed ahead follow it.
            self.type(["spc"] + _ahead(command))
            for typing in command.typed:
                if typing.repeat:
                    while self.answer(index, typing, until_gate=True):
                        pass
                elif typing.after is not None:
                    self.answer(index, typing)

    def gate_waiting(self):
        return len(self.gate_lines()) > self.gate_lines_seen

    def answer(self, index, typing, until_gate=False):
        """Waits for the text and answers it; with `until_gate`, False when the batch
        file gets to its next gate first."""
        shown = {}

        def on_screen():
            shown["screen"] = self.monitor.screen(self.work)
            return ends_with(shown["screen"], typing.after) or (until_gate
                                                                and self.gate_waiting())

        self.wait(on_screen, f"{typing.after!r} on the screen")
        if not ends_with(shown["screen"], typing.after):
            return False
        self.screens[index].append(shown["screen"])
        for line in typing.monitor:
            self.monitor.human(line)
        self.type(typing.keys)
        # The next step must not find the text this one answered; an answer that
        # changes nothing on the screen lets the batch file go on.
        self.wait(lambda: self.monitor.screen(self.work) != shown["screen"] or self.gate_waiting(),
                  f"a change of the screen after {typing.keys}")
        return True


def run(commands, machine=dosbox.Machine(), mounts=(), timeout=120, exe=None, programs=(),
        options=Options()):
    """Runs the commands in one boot of the kernel; returns one Result per command."""
    if machine.cpu_type != "auto":
        raise QemuError("this PC has an 80486 only")
    with tempfile.TemporaryDirectory(prefix="zemrath-qemu-") as work:
        dosbox.prepare(work, commands, exe, list(programs) + [_probe("KEYGATE.COM"),
                                                               _probe("POWEROFF.COM")])
        batch = dosbox.batch_text(commands, errorlevel_lines=_errorlevel_lines,
                                  before=_gates, after=_end_gate,
                                  last_lines=["C:\\POWEROFF.COM"])
        with open(os.path.join(work, "RUN.BAT"), "w", newline="") as handle:
            handle.write(batch)
        names = sorted(os.listdir(work))
        floppy = os.path.join(work, "a.img")
        shutil.copyfile(FLOPPY, floppy)
        os.chmod(floppy, 0o644)
        autoexec = os.path.join(work, "AUTOEXEC.BAT")
        with open(autoexec, "wb") as handle:
            handle.write(_autoexec())
        images.copy_in(floppy, [autoexec], offset=0)
        c_image = _c_drive(work, names)
        disks = _hard_disks(mounts, work)
        deadline = time.monotonic() + timeout
        process = subprocess.Popen(
            _command_line(work, machine, options, c_image, disks, floppy),
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        monitor = None
        try:
            monitor = Monitor(os.path.join(work, "monitor"), process, deadline)
            session = _Session(work, commands, process, monitor, deadline)
            session.follow()
            status = process.wait(timeout=max(1, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            status = "no end"
        finally:
            if monitor is not None:
                monitor.close()
            if process.poll() is None:
                process.kill()
            log = process.communicate()[0].decode("latin-1")
        if status != POWERED_OFF:
            raise QemuError(f"QEMU ended with status {status}, not by POWEROFF.COM:\n{log}")
        back = os.path.join(work, "back")
        os.mkdir(back)
        images.copy_out(c_image, back)
        results = dosbox.collect(back, commands, "QEMU", status, log)
        return [dataclasses.replace(result, screens=tuple(session.screens[index]))
                for index, result in enumerate(results, 1)]


def _probe(name):
    path = os.path.join(os.environ.get("ZEMRATH_DOS_PROBES", ""), name)
    if not os.path.isfile(path):
        raise QemuError(f"no {name} in ZEMRATH_DOS_PROBES")
    return path
