#!/usr/bin/env bash
# Times zemrath's whole-drive walk against GNU du on the same tree, in one hyperfine run,
# and prints the ratio of the mean times (below 1.0: zemrath is faster).
#
# usage: bench/walk.sh [BUILD_DIR] [DIRECTORIES] [FILES_PER_DIRECTORY]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
directories=${2:-20000}
files=${3:-10}
command -v hyperfine >/dev/null || { echo "needs hyperfine (apt-get install hyperfine)" >&2; exit 1; }

tree=$(mktemp -d /tmp/zemrath-bench.XXXXXX)
trap 'rm -rf "$tree"' EXIT
python3 "$here/make_tree.py" "$tree/t" "$directories" "$files"

export ZEMRATH_DRIVE_T="$tree/t"
hyperfine --warmup 2 --runs 10 --export-json "$tree/result.json" \
  -n zemrath "$build/zemrath t: </dev/null >/dev/null" \
  -n "du -s" "du -s $tree/t >/dev/null" \
  -n "du -s --apparent-size" "du -s --apparent-size $tree/t >/dev/null"

python3 - "$tree/result.json" <<'PY'
import json, sys
results = {r["command"]: r["mean"] for r in json.load(open(sys.argv[1]))["results"]}
ours = results["zemrath"]
for peer in ("du -s", "du -s --apparent-size"):
    print("zemrath / %-22s = %.2f" % (peer, ours / results[peer]))
PY
