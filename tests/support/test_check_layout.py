"""The layout check of the Linux target: the project's own tree passes it, and each kind
of fault, shown by a small tree of its own, is named."""

import os
import pathlib
import subprocess
import sys
import tempfile
import unittest

HERE = pathlib.Path(__file__).resolve().parent
CHECK = HERE / "check_layout.py"
PROJECT = HERE.parent.parent


def check(root):
    return subprocess.run([sys.executable, CHECK, root], capture_output=True, check=False)


def tree(files):
    folder = tempfile.TemporaryDirectory()
    for name, text in files.items():
        path = pathlib.Path(folder.name, "platform", "host", name)
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
    return folder


def include(name):
    return f'#include "platform/host/{name}"\n'


SOUND = {
    "zemrath_target.h": "",
    "walk/walk.h": include("drives/drives.h"),
    "walk/read_ahead.cpp": include("walk/walk.h") + include("drives/drives.h"),
    "drives/drives.h": "",
    "drives/mount_table.h": "",
    "drives/drives.cpp": include("drives/drives.h") + include("drives/mount_table.h"),
    "main/main.cpp": include("walk/walk.h") + include("drives/drives.h"),
}


class Layout(unittest.TestCase):
    def test_the_project_passes(self):
        result = check(PROJECT)
        self.assertEqual((result.stdout, result.returncode), (b"", 0))

    def test_faults_are_named(self):
        cases = [
            ({}, b""),
            ({"drives/drives.h": include("walk/walk.h")},
             b"include cycle between files: platform/host/drives/drives.h -> "
             b"platform/host/walk/walk.h -> platform/host/drives/drives.h\n"
             b"include cycle between rooms: drives -> walk -> drives\n"),
            ({"drives/drives.cpp": include("drives/drives.h") + include("walk/read_ahead.cpp")},
             b"platform/host/drives/drives.cpp: includes platform/host/walk/read_ahead.cpp, "
             b"not the entry header walk/walk.h\n"
             b"include cycle between rooms: drives -> walk -> drives\n"),
            ({"drives/host_probe.cpp": ""},
             b"platform/host/drives/host_probe.cpp: the folder already says host\n"),
            ({"stray.cpp": ""}, b"platform/host/stray.cpp: outside every room\n"),
            ({"fat/volume.cpp": ""}, b"platform/host/fat: no entry header fat.h\n"),
        ]
        for changes, expected in cases:
            with self.subTest(changes=sorted(changes)), tree({**SOUND, **changes}) as root:
                result = check(root)
                self.assertEqual(result.stdout, expected)
                self.assertEqual(result.returncode, 1 if expected else 0)


if __name__ == "__main__":
    unittest.main()
