"""Runs ZEMRATH.EXE under DOSBox, headless, and hands back what it wrote.

Every run gets a generated configuration (fixed cycles on the normal core, so the
timing is deterministic), a C: drive holding the program, the key files and the batch
file RUN.BAT, and whatever further drives the test mounts. RUN.BAT runs each command
with its standard input from a key file and its standard output into a file, and
writes the command's ERRORLEVEL into another file, because DOSBox's own exit status
says nothing about the program.
"""

import dataclasses
import os
import shutil
import subprocess
import tempfile

# DOSBox's redirected standard input always reports a waiting character, even past
# the end of the file, so every key poll takes a byte: key files are padded with
# blanks (which the program takes as "any key") so they never run out.
KEY_PADDING = b" " * 2048


# The 80386 speed loop is 21 instructions run 65,536 times; at N instructions per
# millisecond it lasts 21 x 1,193.182 / N = 25,056.8 / N timer ticks. These cycle
# counts make that a whole number of ticks, so the estimate does not depend on where
# in a tick the loop starts.
def cycles_for_ticks(ticks):
    return round(25056.8 / ticks)


@dataclasses.dataclass(frozen=True)
class Machine:
    cycles: int = cycles_for_ticks(1)
    memsize: int = 16
    xms: bool = True
    ems: bool = True
    serial_ports: int = 2  # COM1 onwards as dummy ports, the rest disabled
    cpu_type: str = "auto"  # the emulator's own cputype name


@dataclasses.dataclass(frozen=True)
class LocalMount:
    letter: str
    directory: str
    label: str | None = None
    # bytes per sector, sectors per cluster, total clusters, free clusters
    size: tuple[int, int, int, int] | None = None

    def placed(self, work):
        """The same drive from a copy inside the work folder, named relative to it."""
        name = f"MOUNT_{self.letter.upper()}"
        shutil.copytree(self.directory, os.path.join(work, name))
        return dataclasses.replace(self, directory=name)

    def command(self):
        text = f'mount {self.letter} "{self.directory}"'
        if self.size is not None:
            text += " -size " + ",".join(str(value) for value in self.size)
        if self.label is not None:
            text += f" -label {self.label}"
        return text


@dataclasses.dataclass(frozen=True)
class ImageMount:
    letter: str
    image: str
    floppy: bool = False
    geometry: str | None = None  # imgmount -size for hard disks

    def placed(self, work):
        """The same drive from a copy inside the work folder, named relative to it."""
        name = f"IMAGE_{self.letter.upper()}.IMG"
        shutil.copyfile(self.image, os.path.join(work, name))
        return dataclasses.replace(self, image=name)

    def command(self):
        if self.floppy:
            return f'imgmount {self.letter} "{self.image}" -t floppy'
        return f'imgmount {self.letter} "{self.image}" -size {self.geometry} -t hdd -fs fat'


@dataclasses.dataclass(frozen=True)
class Command:
    arguments: str = ""
    keys: bytes = b""  # the keys in front of the padding
    setup: tuple[str, ...] = ()  # shell lines run before, from C:
    drive: str = "C"  # the default drive while the program runs
    # Shell lines run on that drive just before and just after the program, each with
    # its output kept.
    checks_before: tuple[str, ...] = ()
    checks: tuple[str, ...] = ()
    # Keys typed on the keyboard instead of a key file (see qemu_runner.Typing): the
    # program's standard input is then the console.
    typed: tuple = ()
    # The program's output left on the screen instead of a file.
    on_screen: bool = False


@dataclasses.dataclass(frozen=True)
class Result:
    output: bytes
    errorlevel: int
    checks: tuple[bytes, ...] = ()
    checks_before: tuple[bytes, ...] = ()
    # The text screens the runner saw while the program ran, where it reads the screen.
    screens: tuple[bytes, ...] = ()


class DosboxError(AssertionError):
    pass


def _errorlevel_lines(index):
    # DOSBox's shell knows no %ERRORLEVEL%; IF ERRORLEVEL n means "at least n". A
    # redirection on an IF line is opened even when the test fails, so the chain
    # jumps to one ECHO per value instead.
    lines = [f"IF ERRORLEVEL {level} GOTO R{index}_{level}" for level in range(255, 0, -1)]
    lines.append(f"GOTO R{index}_0")
    for level in range(255, -1, -1):
        lines += [f":R{index}_{level}", f"ECHO {level}> C:\\R{index}.TXT", f"GOTO N{index}"]
    lines.append(f":N{index}")
    return lines


# Marks around an output that goes to the console instead of a file, each on a line of
# its own followed by the file's name: the runner cuts the output out between them.
CONSOLE_BEGIN = "ZEMRATH-OUTPUT-BEGIN "
CONSOLE_END = "ZEMRATH-OUTPUT-END "


def _output_lines(line, name, on_console):
    """`line` with its standard output kept as C:\\name, in a file or on the console."""
    if not on_console:
        return [f"{line} > C:\\{name}"]
    # Right after the output, which may not end its last line.
    return [f"ECHO {CONSOLE_BEGIN}{name}", line, f"ECHO {CONSOLE_END}{name}"]


def _no_lines(_index, _command):
    return []


def batch_text(commands, on_console=False, errorlevel_lines=None, before=_no_lines,
               after=_no_lines, last_lines=()):
    """RUN.BAT. With `on_console`, the outputs of the program and of the checks go to
    the console between marks, not into files. `before` and `after` give the lines
    run right before and after each program (index, command), `last_lines` the
    batch file's end."""
    errorlevel_lines = errorlevel_lines or _errorlevel_lines
    lines = ["@ECHO OFF"]
    for index, command in enumerate(commands, 1):
        lines += list(command.setup)
        lines.append(f"{command.drive}:")
        for n, check in enumerate(command.checks_before):
            lines += _output_lines(check, f"B{index}_{n}.TXT", on_console)
        tail = f" {command.arguments}" if command.arguments else ""
        if not command.typed:
            tail += f" < C:\\K{index}.TXT"
        lines += before(index, command)
        program = f"C:\\ZEMRATH.EXE{tail}"
        if command.on_screen:
            lines.append(program)
        else:
            lines += _output_lines(program, f"O{index}.TXT", on_console)
        lines += errorlevel_lines(index)
        lines += after(index, command)
        for n, check in enumerate(command.checks):
            lines += _output_lines(check, f"Q{index}_{n}.TXT", on_console)
        lines.append("C:")
    lines.append("ECHO done> C:\\DONE.TXT")
    lines += list(last_lines)
    return "\r\n".join(lines) + "\r\n"


def configuration_text(machine, c_directory, mounts, last_line="exit", c_folders=()):
    """The configuration for one session; `c_folders` are made on C: before the other
    drives are mounted (an emulator with files of its own gets no empty folders)."""
    autoexec = [f'mount c "{c_directory}"']
    autoexec += [f"md c:\\{folder}" for folder in c_folders]
    autoexec += [mount.command() for mount in mounts]
    autoexec += ["c:", "CALL RUN.BAT", last_line]
    return "\n".join(
        [
            "[sdl]",
            "fullscreen=false",
            "output=surface",
            "autolock=false",
            "[dosbox]",
            "machine=svga_s3",
            f"memsize={machine.memsize}",
            "[cpu]",
            "core=normal",
            f"cputype={machine.cpu_type}",
            f"cycles=fixed {machine.cycles}",
            "[mixer]",
            "nosound=true",
            "[speaker]",
            "pcspeaker=false",
            "[dos]",
            f"xms={'true' if machine.xms else 'false'}",
            f"ems={'true' if machine.ems else 'false'}",
            "umb=true",
            "[serial]",
        ]
        + [
            f"serial{port}={'dummy' if port <= machine.serial_ports else 'disabled'}"
            for port in range(1, 5)
        ]
        + [
            "[autoexec]",
        ]
        + autoexec
    ) + "\n"


def _read(path):
    if not os.path.exists(path):
        return None
    with open(path, "rb") as handle:
        return handle.read()


def _kept_files(work, prefix, index, count):
    return tuple(_read(os.path.join(work, f"{prefix}{index}_{n}.TXT")) or b""
                 for n in range(count))


def exe_path():
    path = os.environ.get("ZEMRATH_DOS_EXE", "")
    return path if path and os.path.isfile(path) else None


def prepare(work, commands, exe=None, programs=(), on_console=False):
    """Puts the program, the key files and RUN.BAT into the folder that becomes C:,
    with the further `programs` (host paths) that the commands' shell lines run."""
    exe = exe or exe_path()
    if exe is None:
        raise DosboxError("ZEMRATH_DOS_EXE does not name the built ZEMRATH.EXE")
    shutil.copyfile(exe, os.path.join(work, "ZEMRATH.EXE"))
    for program in programs:
        shutil.copyfile(program, os.path.join(work, os.path.basename(program)))
    for index, command in enumerate(commands, 1):
        with open(os.path.join(work, f"K{index}.TXT"), "wb") as keys:
            keys.write(command.keys + KEY_PADDING)
    with open(os.path.join(work, "RUN.BAT"), "w", newline="") as batch:
        batch.write(batch_text(commands, on_console))


def output_names(commands):
    """Every file that RUN.BAT may write on C:."""
    names = ["DONE.TXT"]
    for index, command in enumerate(commands, 1):
        names += [f"O{index}.TXT", f"R{index}.TXT"]
        names += [f"Q{index}_{n}.TXT" for n in range(len(command.checks))]
        names += [f"B{index}_{n}.TXT" for n in range(len(command.checks_before))]
    return names


def collect(work, commands, emulator, status, log):
    """One Result per command from the files RUN.BAT wrote on C:."""
    results = []
    for index in range(1, len(commands) + 1):
        command = commands[index - 1]
        output = _read(os.path.join(work, f"O{index}.TXT"))
        if output is None and command.on_screen:
            output = b""
        level = _read(os.path.join(work, f"R{index}.TXT"))
        if output is None or level is None:
            raise DosboxError(
                f"command {index} ({commands[index - 1].arguments!r}) did not finish "
                f"({emulator} status {status}); output so far: {output!r}\n"
                f"{emulator} log:\n{log}"
            )
        results.append(Result(output, int(level.strip()),
                              _kept_files(work, "Q", index, len(command.checks)),
                              _kept_files(work, "B", index, len(command.checks_before))))
    if not os.path.exists(os.path.join(work, "DONE.TXT")):
        raise DosboxError(f"RUN.BAT did not reach its end; {emulator} log:\n{log}")
    return results


def available():
    """None when DOSBox can run, else why not."""
    return None if shutil.which("dosbox") else "DOSBox not installed"


def run(commands, machine=Machine(), mounts=(), timeout=180, exe=None, programs=()):
    """Runs the commands in one DOSBox session; returns one Result per command."""
    with tempfile.TemporaryDirectory(prefix="zemrath-dos-") as work:
        prepare(work, commands, exe, programs)
        configuration = os.path.join(work, "zemrath.conf")
        with open(configuration, "w") as handle:
            handle.write(configuration_text(machine, work, mounts))
        environment = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy",
                           HOME=work)
        try:
            finished = subprocess.run(
                ["timeout", "-k", "5", str(timeout), "dosbox", "-conf", configuration,
                 "-noconsole", "-exit"],
                cwd=work, env=environment, stdin=subprocess.DEVNULL,
                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout + 30,
            )
            log = finished.stdout.decode("latin-1")
            status = finished.returncode
        except subprocess.TimeoutExpired as expired:
            log = (expired.stdout or b"").decode("latin-1")
            status = "no end"
        return collect(work, commands, "DOSBox", status, log)
