#!/usr/bin/env bash
# Times zemrath's walk of a FAT disk image against mtools walking the same image
# (mdir -/, every directory listed), in one hyperfine run, warm, and prints the ratio
# of the mean times (below 1.0: zemrath is faster) and zemrath's own mean time.
#
# The image is a 2,000 MB FAT16 volume (32 KB clusters, sparse) holding DIRECTORIES
# directories of FILES_PER_DIRECTORY small files each: by default 5,000 of 10, so
# 50,000 files.
#
# usage: bench/image.sh [BUILD_DIR] [DIRECTORIES] [FILES_PER_DIRECTORY]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
directories=${2:-5000}
files=${3:-10}
for tool in hyperfine mcopy mdir; do
  command -v "$tool" >/dev/null || { echo "needs $tool (apt-get install hyperfine mtools dosfstools)" >&2; exit 1; }
done
mkfs=$(command -v mkfs.fat || echo /usr/sbin/mkfs.fat)

work=$(mktemp -d /tmp/zemrath-image-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
python3 - "$work/tree" "$directories" "$files" <<'PY'
import os, sys
root, directories, files = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
# 8.3 names only; 50 directories at the top, the rest spread below them.
for number in range(directories):
    top = "T%03d" % (number % 50)
    path = os.path.join(root, top) if number < 50 else os.path.join(root, top, "D%05d" % number)
    os.makedirs(path, exist_ok=True)
    for file_number in range(files):
        with open(os.path.join(path, "F%03d.DAT" % file_number), "wb") as handle:
            handle.write(b"z" * ((number * 131 + file_number * 977) % 3000))
PY
truncate -s 2000M "$work/disk.img"
"$mkfs" -F 16 -s 64 -i 2EB00004 "$work/disk.img" >/dev/null
export MTOOLS_NO_VFAT=1 MTOOLS_SKIP_CHECK=1 MTOOLS_LOWER_CASE=0
mcopy -s -i "$work/disk.img" "$work/tree"/* ::/
echo "$(find "$work/tree" -type d | wc -l) directories, $(find "$work/tree" -type f | wc -l) files"

export ZEMRATH_DRIVE_D="$work/disk.img"
hyperfine --warmup 2 --runs 10 --export-json "$work/result.json" \
  -n zemrath "$build/zemrath d: /s </dev/null >/dev/null" \
  -n "mdir -/" "mdir -/ -a -i $work/disk.img ::/ >/dev/null"

python3 - "$work/result.json" <<'PY'
import json, sys
results = {r["command"]: r["mean"] for r in json.load(open(sys.argv[1]))["results"]}
print("zemrath / mdir -/ = %.3f" % (results["zemrath"] / results["mdir -/"]))
print("zemrath mean      = %.3f s (goal: well under 1 s)" % results["zemrath"])
PY
