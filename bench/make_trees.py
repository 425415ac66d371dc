#!/usr/bin/env python3
"""Makes the walk benchmark's trees under one folder, the same bytes for the same seed;
a tree already made with the same seed is kept.

usage: make_trees.py FOLDER [SEED]

  wide200k  20,000 directories of 10 files, a few levels deep (make_tree.py)
  flat1m    one directory of 1,000,000 empty files
  chain2k   2,000 nested directories, one small file in each
  shallow   5,000 directories straight under the root, 30 files each
  tiny      one directory of 3 files
"""
import os
import random
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def made(path, seed):
    marker = path + ".made"
    if os.path.exists(marker) and open(marker).read() == str(seed):
        return True
    subprocess.run(["rm", "-rf", path, marker], check=True)
    return False


def mark(path, seed):
    with open(path + ".made", "w") as written:
        written.write(str(seed))


def write(directory_fd, name, size):
    fd = os.open(name, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644, dir_fd=directory_fd)
    if size:
        os.write(fd, b"z" * size)
    os.close(fd)


def wide200k(path, seed):
    subprocess.run([sys.executable, os.path.join(HERE, "make_tree.py"), path, "20000", "10"],
                   check=True, stdout=subprocess.DEVNULL)


def flat1m(path, seed):
    os.makedirs(path)
    fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY)
    order = list(range(1000000))
    random.Random(seed).shuffle(order)
    for number in order:
        write(fd, "f%07d" % number, 0)
    os.close(fd)


def chain2k(path, seed):
    os.makedirs(path)
    sizes = random.Random(seed)
    fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY)
    for _ in range(2000):
        os.mkdir("d", dir_fd=fd)
        inner = os.open("d", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        os.close(fd)
        fd = inner
        write(fd, "f", sizes.randrange(0, 5000))
    os.close(fd)


def shallow(path, seed):
    os.makedirs(path)
    sizes = random.Random(seed)
    for directory in range(5000):
        inner = os.path.join(path, "s%04d" % directory)
        os.mkdir(inner)
        fd = os.open(inner, os.O_RDONLY | os.O_DIRECTORY)
        for number in range(30):
            write(fd, "f%02d" % number, sizes.randrange(0, 20000))
        os.close(fd)


def tiny(path, seed):
    os.makedirs(path)
    fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY)
    for number, size in enumerate(random.Random(seed).sample(range(1, 9000), 3)):
        write(fd, "f%d" % number, size)
    os.close(fd)


def main():
    folder = sys.argv[1]
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    os.makedirs(folder, exist_ok=True)
    for name, make in (("wide200k", wide200k), ("flat1m", flat1m), ("chain2k", chain2k),
                       ("shallow", shallow), ("tiny", tiny)):
        path = os.path.join(folder, name)
        if not made(path, seed):
            print("making %s ..." % path, file=sys.stderr)
            make(path, seed)
            mark(path, seed)


if __name__ == "__main__":
    main()
