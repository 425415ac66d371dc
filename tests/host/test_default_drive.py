"""The default drive: the letter whose root holds the working directory, the deepest
such root, and on equal roots the first letter from C: on, A: and B: last. A root holds
a path by whole names: /mnt/a does not hold /mnt/ab."""

import os
import tempfile
import unittest

from test_spine import BANNER, FLOPPY, run


def volume_line(letter):
    return BANNER + b"Volume Name of Drive " + letter.encode() + b":  "


class DefaultDrive(unittest.TestCase):
    def setUp(self):
        temporary = tempfile.TemporaryDirectory()
        self.addCleanup(temporary.cleanup)
        self.tree = temporary.name
        for path in ("a", "ab/deeper", "sub/deeper"):
            os.makedirs(os.path.join(self.tree, path))

    def path(self, below):
        return os.path.join(self.tree, below) if below else self.tree

    def test_the_letter_of_the_deepest_root_that_holds_the_working_directory(self):
        cases = [
            # name, letters and their roots below the tree, working directory, default
            ("a hard-disk letter before A on the same root", {"A": "", "D": ""}, "", "D"),
            ("C: before A and B on the same root", {"A": "", "B": "", "C": ""}, "", "C"),
            ("the first of two hard-disk letters on one root", {"E": "", "D": ""}, "", "D"),
            ("the same root from B", {"B": "sub", "Y": "sub"}, "sub/deeper", "Y"),
            ("a deeper root before an earlier letter", {"D": "", "E": "sub"}, "sub/deeper",
             "E"),
            ("a deeper root of a floppy letter", {"D": "", "A": "sub"}, "sub", "A"),
            ("a name prefix is no parent", {"D": "", "E": "a"}, "ab", "D"),
            ("a name prefix is no parent, deeper", {"D": "a", "E": ""}, "ab/deeper", "E"),
            ("the prefix's own directory", {"D": "a", "E": ""}, "a", "D"),
        ]
        for name, letters, working, default in cases:
            with self.subTest(name):
                done = run([], {letter: self.path(below) for letter, below in letters.items()},
                           cwd=self.path(working))
                expected = BANNER + FLOPPY if default in "AB" else volume_line(default)
                self.assertEqual(done.stdout[:len(expected)], expected, done.stdout[:200])
                self.assertEqual(done.returncode, 0)


if __name__ == "__main__":
    unittest.main()
