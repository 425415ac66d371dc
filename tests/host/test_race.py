"""The walk of a tree that changes under it: a racing process removes, renames and
replaces directories of one known subtree of a 10,000-directory tree while zemrath walks
it. Every run must end normally and quietly; everything outside the racer's subtree must
be reported exactly as in a quiet run, and the racer's subtree can hold no more than
what was there plus what the racer made."""

import multiprocessing
import os
import random
import shutil
import tempfile
import time
import unittest

from walk_reference import occupied, parse_report, run_zemrath

# Each half of the tree: 10 x 10 x 49 directories below its top, one small file in each.
FANOUT = (10, 10, 49)
SEEDS = (1, 2, 3)
RACER_OPERATION_LIMIT = 20000
RACER_SECONDS_LIMIT = 60
RACED = b"T:\\racing"


def make_half(top, sizes):
    """Makes the subtree at top; returns how many directories it holds below top."""
    directories = 0
    os.mkdir(top)
    level = [top]
    for fanout in FANOUT:
        below = []
        for parent in level:
            for i in range(fanout):
                path = os.path.join(parent, "d%02d" % i)
                os.mkdir(path)
                size = sizes.randrange(1, 3000)
                with open(os.path.join(path, "f"), "wb") as written:
                    written.write(b"r" * size)
                directories += 1
                below.append(path)
        level = below
    return directories


def random_directory(chance, top):
    """A directory path of the racer's subtree that may or may not still be there."""
    path = top
    # Mostly the cheap deep changes, so that many of them fall within the walk.
    depth = chance.choices(range(1, len(FANOUT) + 1), weights=(1, 4, 16))[0]
    for _ in range(depth):
        path = os.path.join(path, "d%02d" % chance.randrange(FANOUT[0]))
    return path


def race(top, seed, started, stop, made, cluster):
    """Changes the subtree at top until told to stop, within a bounded count and time.
    made receives the directories, files and whole-cluster bytes the racer created."""
    created = [0, 0, 0]
    try:
        change_until_stopped(top, random.Random(seed), started, stop, created, cluster)
    finally:
        started.set()
        made.put(tuple(created))


def change_until_stopped(top, chance, started, stop, created, cluster):
    deadline = time.monotonic() + RACER_SECONDS_LIMIT
    for operation in range(RACER_OPERATION_LIMIT):
        if operation == 10:
            started.set()
        if stop.is_set() or time.monotonic() > deadline:
            break
        path = random_directory(chance, top)
        action = chance.randrange(5)
        try:
            if action == 0:
                shutil.rmtree(path)
            elif action == 1:
                # Each new name is used once: a name the walk has read never comes back
                # for another directory, so no directory can be reached twice.
                os.rename(path, "%s_moved%d" % (path, operation))
            elif action == 2:
                shutil.rmtree(path)
                size = chance.randrange(1, 5000)
                with open(path, "wb") as written:
                    written.write(b"x" * size)
                created[1] += 1
                created[2] += occupied(size, cluster)
            elif action == 3:
                shutil.rmtree(path)
                os.symlink(top, path)
                created[1] += 1
                created[2] += occupied(len(os.fsencode(top)), cluster)
            else:
                os.mkdir(path)
                created[0] += 1
                size = chance.randrange(1, 5000)
                with open(os.path.join(path, "new"), "wb") as written:
                    written.write(b"n" * size)
                created[1] += 1
                created[2] += occupied(size, cluster)
        except OSError:
            pass


def split_listing(listing):
    """The listing's lines inside the racer's subtree and those outside it."""
    inside, outside = {}, {}
    for (path, size), count in listing.items():
        raced = path == RACED or path.startswith(RACED + b"\\")
        (inside if raced else outside)[(path, size)] = count
    return inside, outside


class ChangeWhileWalking(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="zemrath-race-")
        os.chmod(cls.root, 0o755)
        cls.cluster = os.statvfs(cls.root).f_frsize
        sizes = random.Random(0)
        make_half(os.path.join(cls.root, "stable"), sizes)
        cls.template = os.path.join(cls.root, "template")
        cls.racing_directories = make_half(cls.template, sizes)
        cls.drive = os.path.join(cls.root, "drive")
        os.mkdir(cls.drive)
        os.rename(os.path.join(cls.root, "stable"), os.path.join(cls.drive, "stable"))
        shutil.copytree(cls.template, os.path.join(cls.drive, "racing"), symlinks=True)
        quiet = run_zemrath(["t:", "/s"], {"T": cls.drive})
        cls.quiet = parse_report(quiet.stdout)
        shutil.rmtree(os.path.join(cls.drive, "racing"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root)

    def raced_run(self, seed):
        racing = os.path.join(self.drive, "racing")
        shutil.copytree(self.template, racing, symlinks=True)
        context = multiprocessing.get_context("fork")
        started, stop, made = context.Event(), context.Event(), context.Queue()
        racer = context.Process(target=race, args=(racing, seed, started, stop,
                                                   made, self.cluster))
        racer.start()
        try:
            started.wait(RACER_SECONDS_LIMIT)
            completed = run_zemrath(["t:", "/s"], {"T": self.drive})
        finally:
            stop.set()
            created = made.get(timeout=RACER_SECONDS_LIMIT + 30)
            racer.join()
            shutil.rmtree(racing, ignore_errors=True)
        return completed, created

    def test_walk_holds_while_directories_change(self):
        quiet_inside, quiet_outside = split_listing(self.quiet.listing)
        self.assertEqual(sum(quiet_inside.values()), 1 + self.racing_directories)
        for seed in SEEDS:
            with self.subTest(seed=seed):
                completed, (directories, files, created_bytes) = self.raced_run(seed)
                self.assertEqual(completed.returncode, 0)
                self.assertEqual(completed.stderr, b"")
                printed = parse_report(completed.stdout)
                inside, outside = split_listing(printed.listing)
                self.assertNotEqual(inside, quiet_inside, "the racer changed nothing")
                self.assertEqual(outside, quiet_outside)
                # The report agrees with itself: its listing adds up to its totals.
                self.assertEqual(printed.directories, sum(printed.listing.values()) - 1)
                self.assertEqual(printed.hidden_bytes + printed.user_bytes,
                                 sum(size * n for (_, size), n in printed.listing.items()))
                # Inside: no more than what was there and what the racer made.
                self.assertLessEqual(sum(inside.values()),
                                     1 + self.racing_directories + directories)
                self.assertLessEqual(printed.user_files, self.quiet.user_files + files)
                self.assertLessEqual(sum(size * n for (_, size), n in inside.items()),
                                     sum(size * n for (_, size), n in quiet_inside.items())
                                     + created_bytes)
                self.assertEqual(printed.hidden_files, 0)


if __name__ == "__main__":
    unittest.main()
