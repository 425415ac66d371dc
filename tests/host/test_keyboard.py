"""The keyboard on a terminal: escape sequences are whole keys, a lone Esc stops the
walk, keys typed early are kept, and the terminal's settings come back on every end.
The walk's keys are read with the report on a pipe, the pauses' with it on the screen
(a redirected listing does not pause)."""

import os
import signal
import subprocess
import tempfile
import unittest

from kb_terminal import (BINARY, PROGRESS, PROMPT, TerminalRun, before_the_report, end_signal,
                         exit_code, plain_screen, steady)

# Keys that the terminal sends as one escape sequence: each must be taken as one key.
SINGLE_KEYS = [
    ("up, CSI", b"\x1b[A"),
    ("down, SS3", b"\x1bOB"),
    ("ctrl-right", b"\x1b[1;5C"),
    ("shift-home, SS3 with modifier", b"\x1bO2H"),
    ("page down", b"\x1b[6~"),
    ("ctrl-delete", b"\x1b[3;5~"),
    ("F1, SS3", b"\x1bOP"),
    ("F5, Linux console", b"\x1b[[E"),
    ("F12", b"\x1b[24~"),
    ("shift-F3", b"\x1b[1;2R"),
    ("ctrl-@, a zero byte", b"\x00"),
]

# Sequences that stand for no PC key: swallowed whole, they are no key at all.
UNKNOWN_SEQUENCES = [
    ("unused function number", b"\x1b[99~"),
    ("paste start", b"\x1b[200~"),
    ("mouse report", b"\x1b[<0;12;5M"),
    ("alt-x", b"\x1bx"),
    ("keypad enter, SS3", b"\x1bOM"),
]


def make_tree(root, paths):
    for path in paths:
        os.makedirs(os.path.join(root, path))


def plain_run(arguments, drives):
    """The same run with no keys at all, for comparison."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("ZEMRATH_DRIVE_")}
    env.update({"ZEMRATH_DRIVE_" + letter: path for letter, path in drives.items()})
    done = subprocess.run([BINARY, *arguments], stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, env=env, timeout=60,
                          start_new_session=True, check=True)
    return done.stdout


class TerminalCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temporary = tempfile.TemporaryDirectory()
        base = cls.temporary.name
        # Five levels, so the walk looks for a key five times.
        cls.deep = os.path.join(base, "deep")
        make_tree(cls.deep, ["a/b/c/d", "e"])
        # One level of subdirectories: two looks for a key.
        cls.shallow = os.path.join(base, "shallow")
        make_tree(cls.shallow, ["one"])
        # 31 listing lines: a page pause after line 19 and a final pause.
        cls.wide = os.path.join(base, "wide")
        make_tree(cls.wide, ["dir%02d" % i for i in range(30)])

    @classmethod
    def tearDownClass(cls):
        cls.temporary.cleanup()

    def start(self, arguments, tree, typed_before=b"", output_on_screen=False):
        run = TerminalRun(arguments, {"T": tree}, typed_before, output_on_screen)
        self.addCleanup(run.close)
        return run

    def assert_normal_end(self, run):
        self.assertEqual(exit_code(run.finish()), 0, run.output)
        self.assertEqual(run.settings(), run.settings_before)


class KeysDuringTheWalk(TerminalCase):
    def test_lone_escape_ends_the_run_before_the_report(self):
        reference = plain_run(["t:"], {"T": self.deep})
        self.assertNotIn(PROGRESS, reference)
        run = self.start(["t:"], self.deep, typed_before=b"\x1b")
        self.assert_normal_end(run)
        self.assertEqual(run.output, before_the_report(reference))

    def test_a_key_sent_as_a_sequence_is_one_key_and_the_walk_goes_on(self):
        reference = steady(plain_run(["t:"], {"T": self.deep}))
        for name, keys in SINGLE_KEYS + UNKNOWN_SEQUENCES:
            with self.subTest(name):
                run = self.start(["t:"], self.deep, typed_before=keys)
                self.assert_normal_end(run)
                self.assertEqual(steady(run.output), reference)

    def test_one_key_is_taken_per_level(self):
        # The walk takes one waiting key after each level, so an Esc behind other keys
        # counts only when the walk still has a level to go when its turn comes.
        cases = [
            ("second look ends it", self.deep, b"x\x1b", True),
            ("behind a cursor key", self.deep, b"\x1b[D\x1b", True),
            ("walk done before its turn", self.shallow, b"xy\x1b", False),
        ]
        for name, tree, keys, stopped in cases:
            with self.subTest(name):
                reference = plain_run(["t:"], {"T": tree})
                run = self.start(["t:"], tree, typed_before=keys)
                self.assert_normal_end(run)
                if stopped:
                    self.assertEqual(run.output, before_the_report(reference))
                else:
                    self.assertEqual(steady(run.output), steady(reference))


class KeysAtThePauses(TerminalCase):
    def setUp(self):
        self.reference = steady(plain_screen(["t:", "/s"], {"T": self.wide}))
        self.assertEqual(self.reference.count(PROMPT), 2)

    def start(self, arguments, tree):
        return super().start(arguments, tree, output_on_screen=True)

    def assert_waits_at_prompt(self, run, count):
        run.read_until(PROMPT, count)
        run.read_for(0.3)
        self.assertTrue(run.output.endswith(PROMPT), run.output[-200:])
        self.assertEqual(run.output.count(PROMPT), count)
        self.assertIsNone(run.process.poll())

    def test_each_key_continues_exactly_one_pause(self):
        for name, key in [("letter", b"x"), ("Esc", b"\x1b")] + SINGLE_KEYS:
            with self.subTest(name):
                run = self.start(["t:", "/s"], self.wide)
                run.read_until(PROMPT)
                run.type(key)
                self.assert_waits_at_prompt(run, 2)
                run.type(b"x")
                self.assert_normal_end(run)
                self.assertEqual(steady(run.output), self.reference)

    def test_a_sequence_for_no_key_does_not_continue(self):
        for name, keys in UNKNOWN_SEQUENCES:
            with self.subTest(name):
                run = self.start(["t:", "/s"], self.wide)
                run.read_until(PROMPT)
                run.type(keys)
                self.assert_waits_at_prompt(run, 1)
                run.type(b"y")
                self.assert_waits_at_prompt(run, 2)
                run.type(b"z")
                self.assert_normal_end(run)
                self.assertEqual(steady(run.output), self.reference)

    def test_keys_are_not_echoed_while_a_pause_reads_them(self):
        run = self.start(["t:", "/s"], self.wide)
        run.read_until(PROMPT)
        run.wait_for_key_mode()
        run.type(b"q")
        self.assert_waits_at_prompt(run, 2)
        run.type(b"w")
        self.assert_normal_end(run)
        # The screen holds the report and nothing else.
        self.assertEqual(steady(run.screen), self.reference)


class SignalsWhileWaitingForAKey(TerminalCase):
    def start(self, arguments, tree):
        return super().start(arguments, tree, output_on_screen=True)

    def test_a_signal_that_ends_the_run_restores_the_terminal_first(self):
        cases = [
            ("ctrl-c", lambda run: run.type(b"\x03"), signal.SIGINT),
            ("ctrl-backslash", lambda run: run.type(b"\x1c"), signal.SIGQUIT),
            ("kill", lambda run: os.kill(run.pid, signal.SIGTERM), signal.SIGTERM),
            ("hang-up", lambda run: os.kill(run.pid, signal.SIGHUP), signal.SIGHUP),
            ("user signal", lambda run: os.kill(run.pid, signal.SIGUSR1), signal.SIGUSR1),
            ("alarm", lambda run: os.kill(run.pid, signal.SIGALRM), signal.SIGALRM),
            ("abort", lambda run: os.kill(run.pid, signal.SIGABRT), signal.SIGABRT),
        ]
        for name, deliver, number in cases:
            with self.subTest(name):
                run = self.start(["t:", "/s"], self.wide)
                run.read_until(PROMPT)
                run.wait_for_key_mode()
                deliver(run)
                self.assertEqual(end_signal(run.finish()), number)
                self.assertEqual(run.settings(), run.settings_before)

    def test_a_stopped_run_leaves_the_terminal_as_it_was_and_goes_on_when_continued(self):
        run = self.start(["t:", "/s"], self.wide)
        run.read_until(PROMPT)
        run.wait_for_key_mode()
        # Every stop gives the terminal back, the second as the first.
        stops = 2
        for _ in range(stops):
            run.type(b"\x1a")
            run.wait_for_stop()
            self.assertEqual(run.settings(), run.settings_before)
            os.kill(run.pid, signal.SIGCONT)
            # Continued, it takes key mode up again by itself, so nothing typed is echoed.
            run.wait_for_key_mode()
        run.type(b"x")
        run.read_until(PROMPT, 2)
        run.type(b"x")
        self.assert_normal_end(run)
        # Brought back, it writes the prompt again whole over the row the shell left.
        plain = plain_screen(["t:", "/s"], {"T": self.wide})
        self.assertEqual(steady(run.output),
                         steady(plain.replace(PROMPT, PROMPT + (b"\r" + PROMPT) * stops, 1)))


if __name__ == "__main__":
    unittest.main()
