#!/usr/bin/env python3
"""Makes the walk benchmark's trees under one folder, the same bytes for the same seed;
a tree already made with the same seed is kept. With --images (as root) each tree is made
on its own ext4 image, FOLDER/TREE.img, and mounted at FOLDER/TREE from a loop device that
reads the image with direct I/O, so that unmounting it leaves none of the tree cached.

usage: make_trees.py [--images] FOLDER [SEED [TREE...]]

  source    (a) 6,000 directories, 80,300 files of source-like sizes, depth <= 12
  modules   (b) 30,000 directories of 1-5 tiny files, depth <= 15
  links     (f) 50,000 files, each with 3 links in 3 subtrees
  usr       (u) a copy of /usr (--images only: without, the bench walks /usr itself)
  wide200k  20,000 directories of 10 files, a few levels deep (make_tree.py)
  flat1m    one directory of 1,000,000 empty files
  chain2k   2,000 nested directories, one small file in each
  chain4k   4,000 nested directories, one small file in each
  shallow   5,000 directories straight under the root, 30 files each
  tiny      one directory of 3 files
"""
import os
import random
import shutil
import subprocess
import sys
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
WORDS = ("core", "util", "net", "parse", "io", "test", "config", "array", "string", "map",
         "event", "stream", "buffer", "render", "node", "type", "lib", "src", "cache", "index")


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


def write_path(path, size):
    with open(path, "wb") as written:
        written.write(b"z" * size)


def random_directories(path, rng, count, deepest, deeper):
    """COUNT directories below PATH, none more than DEEPEST levels down: each new one goes
    below the last one made with chance DEEPER, else below any made so far."""
    made = [(path, 0)]
    while len(made) <= count:
        parent, depth = made[-1] if rng.random() < deeper else rng.choice(made)
        if depth < deepest:
            inner = os.path.join(parent, "%s%d" % (rng.choice(WORDS), len(made)))
            os.mkdir(inner)
            made.append((inner, depth + 1))
    return [directory for directory, _ in made]


def source(path, seed):
    rng = random.Random(seed)
    directories = random_directories(path, rng, 6000, 12, 0.3)
    for number in range(80300):
        name = "%s%d.%s" % (rng.choice(WORDS), number, rng.choice(("c", "h", "cpp", "py", "md")))
        size = min(int(rng.lognormvariate(7.5, 1.3)), 2 << 20)
        write_path(os.path.join(rng.choice(directories), name), size)


def modules(path, seed):
    rng = random.Random(seed)
    names = ("index.js", "package.json", "README.md", "LICENSE", "index.d.ts", "main.js")
    for directory in random_directories(path, rng, 29999, 15, 0.6):
        for name in rng.sample(names, rng.randint(1, 5)):
            write_path(os.path.join(directory, name), rng.randrange(0, 2000))


def links(path, seed):
    rng = random.Random(seed)
    files = []
    for part in "xyz":
        for directory in range(250):
            os.makedirs(os.path.join(path, part, "d%03d" % directory))
    for number in range(50000):
        files.append(os.path.join(path, "x", "d%03d" % (number // 200), "f%05d" % number))
        write_path(files[-1], rng.randrange(0, 20000))
    for part in "yz":
        rng.shuffle(files)
        for number, linked in enumerate(files):
            os.link(linked, os.path.join(path, part, "d%03d" % (number // 200), "l%05d" % number))


def usr(path, seed):
    subprocess.run(["cp", "-ax", "/usr/.", path], check=True)


def wide200k(path, seed):
    subprocess.run([sys.executable, os.path.join(HERE, "make_tree.py"), path, "20000", "10"],
                   check=True, stdout=subprocess.DEVNULL)


def flat1m(path, seed):
    fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY)
    order = list(range(1000000))
    random.Random(seed).shuffle(order)
    for number in order:
        write(fd, "f%07d" % number, 0)
    os.close(fd)


def chain(path, seed, length):
    sizes = random.Random(seed)
    fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY)
    for _ in range(length):
        os.mkdir("d", dir_fd=fd)
        inner = os.open("d", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        os.close(fd)
        fd = inner
        write(fd, "f", sizes.randrange(0, 5000))
    os.close(fd)


def shallow(path, seed):
    sizes = random.Random(seed)
    for directory in range(5000):
        inner = os.path.join(path, "s%04d" % directory)
        os.mkdir(inner)
        fd = os.open(inner, os.O_RDONLY | os.O_DIRECTORY)
        for number in range(30):
            write(fd, "f%02d" % number, sizes.randrange(0, 20000))
        os.close(fd)


def tiny(path, seed):
    fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY)
    for number, size in enumerate(random.Random(seed).sample(range(1, 9000), 3)):
        write(fd, "f%d" % number, size)
    os.close(fd)


def usr_image_size():
    used = int(subprocess.run(["du", "-sxB1", "/usr"], capture_output=True, text=True)
               .stdout.split()[0])
    entries = int(subprocess.run("find /usr -xdev | wc -l", shell=True, capture_output=True,
                                 text=True).stdout)
    return used * 5 // 4 + (1 << 30), entries * 3 // 2 + 10000


# Each tree's maker and its image's size in bytes and inodes.
TREES = {
    "source": (source, lambda: (2 << 30, 120000)),
    "modules": (modules, lambda: (2 << 30, 150000)),
    "links": (links, lambda: (2 << 30, 80000)),
    "usr": (usr, usr_image_size),
    "wide200k": (wide200k, lambda: (4 << 30, 250000)),
    "flat1m": (flat1m, lambda: (3 << 30, 1050000)),
    "chain2k": (lambda path, seed: chain(path, seed, 2000), lambda: (256 << 20, 16384)),
    "chain4k": (lambda path, seed: chain(path, seed, 4000), lambda: (512 << 20, 16384)),
    "shallow": (shallow, lambda: (4 << 30, 200000)),
    "tiny": (tiny, lambda: (64 << 20, 1024)),
}


def run(*command):
    return subprocess.run(command, check=True, stdout=subprocess.PIPE, text=True).stdout.strip()


def unmount(mount_point):
    """Unmounts the image at MOUNT_POINT, if one is there, and frees its loop device."""
    if subprocess.run(["mountpoint", "-q", mount_point]).returncode == 0:
        device = run("findmnt", "-n", "-o", "SOURCE", mount_point)
        run("umount", mount_point)
        if device.startswith("/dev/loop"):
            subprocess.run(["losetup", "-d", device], stderr=subprocess.DEVNULL)


def make_image(name, path, seed):
    image = path + ".img"
    unmount(path)
    if made(image, seed):
        return
    print("making %s ..." % image, file=sys.stderr)
    make, size = TREES[name]
    size, inodes = size()
    # A fixed identity and directory hash seed give the same layout for the same seed.
    identity = str(uuid.UUID(int=random.Random("%s %d" % (name, seed)).getrandbits(128)))
    run("truncate", "-s", str(size), image)
    run("mkfs.ext4", "-q", "-F", "-b", "4096", "-m", "0", "-N", str(inodes), "-U", identity, "-E",
        "hash_seed=%s,lazy_itable_init=0,lazy_journal_init=0" % identity, image)
    os.makedirs(path, exist_ok=True)
    run("mount", "-o", "loop,noatime", image, path)
    os.rmdir(os.path.join(path, "lost+found"))
    make(path, seed)
    run("umount", path)
    mark(image, seed)


def mount_image(path):
    os.makedirs(path, exist_ok=True)
    device = run("losetup", "--direct-io=on", "-f", "--show", path + ".img")
    if open("/sys/block/%s/loop/dio" % os.path.basename(device)).read().strip() != "1":
        print("%s: no direct I/O on this file system, so cold runs find the image cached"
              % device, file=sys.stderr)
    try:
        run("mount", "-o", "noatime", device, path)
    except subprocess.CalledProcessError:
        run("losetup", "-d", device)
        raise


def main():
    arguments = sys.argv[1:]
    images = arguments[:1] == ["--images"]
    arguments = arguments[1:] if images else arguments
    folder = arguments[0]
    seed = int(arguments[1]) if len(arguments) > 1 else 1
    names = arguments[2:] or [name for name in TREES if name != "usr"]
    os.makedirs(folder, exist_ok=True)
    for name in names:
        path = os.path.join(folder, name)
        if images:
            if os.path.exists(path + ".made"):  # a folder of a run without root
                subprocess.run(["rm", "-rf", path, path + ".made"], check=True)
            make_image(name, path, seed)
            mount_image(path)
        elif not made(path, seed):
            print("making %s ..." % path, file=sys.stderr)
            os.makedirs(path)
            TREES[name][0](path, seed)
            mark(path, seed)


if __name__ == "__main__":
    main()
