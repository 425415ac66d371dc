#!/usr/bin/env python3
"""Makes a wide, deep tree of small files for the walk benchmark.

usage: make_tree.py DIRECTORY [DIRECTORIES] [FILES_PER_DIRECTORY]
"""
import os
import sys


def main():
    root = sys.argv[1]
    directories = int(sys.argv[2]) if len(sys.argv) > 2 else 20000
    files_per_directory = int(sys.argv[3]) if len(sys.argv) > 3 else 10
    os.makedirs(root, exist_ok=True)
    made = [root]
    # Breadth-first fan-out of 8 gives a tree a few levels deep.
    parent_index = 0
    while len(made) <= directories:
        parent = made[parent_index // 8]
        path = os.path.join(parent, "d%06d" % len(made))
        os.mkdir(path)
        made.append(path)
        parent_index += 1
    for number, path in enumerate(made):
        for file_number in range(files_per_directory):
            name = (".h%d" if file_number == 0 else "f%d.dat") % file_number
            with open(os.path.join(path, name), "wb") as handle:
                handle.write(b"x" * ((number * 131 + file_number * 977) % 9000))
    print("%d directories, %d files under %s" % (len(made), len(made) * files_per_directory, root))


if __name__ == "__main__":
    main()
