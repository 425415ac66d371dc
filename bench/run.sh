#!/usr/bin/env bash
# The walk benchmark: zemrath against du, gdu, ncdu and find on the same trees, each tree
# in one hyperfine run, then every tool's peak memory and zemrath's system calls per
# entry. Only the ratios of one run mean anything on a shared machine.
#
# usage: bench/run.sh [TREES_FOLDER] [BUILD_DIR] [RUNS]
#   TREES_FOLDER  where the trees are made, or kept from an earlier run (/tmp/zemrath-bench)
#   BUILD_DIR     zemrath's build folder (build)
#   RUNS          timed runs of each command (7)
# Needs: hyperfine gdu ncdu time strace (Debian packages), python3.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
trees=${1:-/tmp/zemrath-bench}
build=${2:-$here/../build}
runs=${3:-7}
for tool in hyperfine gdu ncdu strace /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "needs $tool (apt-get install hyperfine gdu ncdu time strace)" >&2; exit 1; }
done

cmake -S "$here/.." -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target zemrath -j "$(nproc)" >/dev/null
zemrath=$(cd "$build" && pwd)/zemrath
python3 "$here/make_trees.py" "$trees"
results=$(mktemp -d /tmp/zemrath-bench-results.XXXXXX)
trap 'rm -rf "$results"' EXIT

names=(wide200k flat1m chain2k shallow tiny)
paths=("$trees/wide200k" "$trees/flat1m" "$trees/chain2k" "$trees/shallow" "$trees/tiny")
if [ -d /usr ]; then names+=(usr); paths+=(/usr); fi

for i in "${!names[@]}"; do
  name=${names[$i]}
  tree=${paths[$i]}
  export ZEMRATH_DRIVE_T="$tree"
  commands=(
    "zemrath" "$zemrath t:"
    "zemrath 1 thread" "env ZEMRATH_THREADS=1 $zemrath t:"
    "zemrath 8 threads" "env ZEMRATH_THREADS=8 $zemrath t:"
    "du -sx" "du -sx $tree"
    "gdu -n -p -x" "gdu -n -p -x $tree"
    "ncdu -o /dev/null -x" "ncdu -o /dev/null -x $tree"
    "find -xdev -printf ''" "find $tree -xdev -printf ''"
  )
  if [ "$name" = chain2k ]; then
    commands+=("zemrath /s" "$zemrath t: /s")
  fi
  arguments=()
  for ((c = 0; c < ${#commands[@]}; c += 2)); do
    arguments+=(-n "${commands[c]}" "${commands[c + 1]}")
  done
  echo "== $name: $tree" >&2
  hyperfine -N --warmup 2 --runs "$runs" --style basic --export-json "$results/$name.json" \
    "${arguments[@]}" >&2
  for ((c = 0; c < ${#commands[@]}; c += 2)); do
    # shellcheck disable=SC2086 # the command is its words
    /usr/bin/time -f %M -o "$results/$name.rss.$((c / 2))" ${commands[c + 1]} \
      </dev/null >/dev/null 2>&1 || true
    echo "${commands[c]}" >"$results/$name.name.$((c / 2))"
  done
  find "$tree" -xdev -mindepth 1 2>/dev/null | wc -l >"$results/$name.entries"
  strace -c -f -o "$results/$name.strace" "$zemrath" t: </dev/null >/dev/null
  ZEMRATH_THREADS=1 strace -c -f -o "$results/$name.strace1" "$zemrath" t: </dev/null >/dev/null
  ZEMRATH_THREADS=8 strace -c -f -o "$results/$name.strace8" "$zemrath" t: </dev/null >/dev/null
done

python3 "$here/report.py" "$results" "${names[@]}"
