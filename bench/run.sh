#!/usr/bin/env bash
# The walk benchmark: zemrath against the floor (bench/floor_walk.cpp), du, gdu, ncdu and
# find on the same trees, each tree in one hyperfine run, warm and, on images, cold; then
# every tool's peak memory, zemrath's system calls per entry and whether its output is
# the same at every thread count. Only the ratios of one run mean anything on a shared
# machine.
#
# usage: [ZEMRATH=binary] [TREES="source modules"] [COLD_RUNS=3] [ROUNDS=1] [SEED=1] \
#          bench/run.sh [TREES_FOLDER] [BUILD_DIR] [RUNS]
#   TREES_FOLDER  where the trees are made, or kept from an earlier run (/tmp/zemrath-bench)
#   BUILD_DIR     the build folder for zemrath and the floor (build)
#   RUNS          timed warm runs of each command (7)
#   ZEMRATH       the zemrath to time (default: built from this tree in BUILD_DIR)
#   TREES         the trees to time (default: all of them; see make_trees.py)
#   COLD_RUNS     timed cold runs of each command on images (3; 0: none)
#   ROUNDS        rounds the runs are split into (1): each round times every command in
#                 turn, so a machine whose load changes slows all of them alike
# As root each tree is on its own ext4 image, and a cold run unmounts and mounts it first;
# otherwise the trees are folders under TREES_FOLDER, usr is /usr itself and there are no
# cold runs. With eight or more processors everything runs on processors 0-7.
# Needs: hyperfine gdu ncdu time strace (Debian packages), python3; as root e2fsprogs.
set -euo pipefail
if [ -z "${ZEMRATH_BENCH_PINNED:-}" ] && [ "$(nproc)" -ge 8 ]; then
  ZEMRATH_BENCH_PINNED=1 exec taskset -c 0-7 "$0" "$@"
fi
here=$(cd "$(dirname "$0")" && pwd)
trees=${1:-/tmp/zemrath-bench}
build=${2:-$here/../build}
runs=${3:-7}
cold_runs=${COLD_RUNS:-3}
rounds=${ROUNDS:-1}
read -r -a names <<<"${TREES:-source modules links usr wide200k flat1m chain2k chain4k shallow tiny}"
for tool in hyperfine gdu ncdu strace /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "needs $tool (apt-get install hyperfine gdu ncdu time strace)" >&2; exit 1; }
done

cmake -S "$here/.." -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
targets=(zemrath_floor)
[ -n "${ZEMRATH:-}" ] || targets+=(zemrath)
cmake --build "$build" --target "${targets[@]}" -j "$(nproc)" >/dev/null
zemrath=$(realpath "${ZEMRATH:-$build/zemrath}")
floor=$(realpath "$build/bench/zemrath_floor")
results=$(mktemp -d /tmp/zemrath-bench-results.XXXXXX)
unreadable=()
nproc >"$results/processors"

if [ "$(id -u)" = 0 ] && command -v mkfs.ext4 >/dev/null && command -v losetup >/dev/null; then
  echo images >"$results/mode"
  unmount() {
    for name in "${names[@]}"; do
      if mountpoint -q "$trees/$name"; then
        device=$(findmnt -n -o SOURCE "$trees/$name")
        umount "$trees/$name" && losetup -d "$device" || true
      fi
    done
  }
  trap unmount EXIT
  python3 "$here/make_trees.py" --images "$trees" "${SEED:-1}" "${names[@]}"
else
  echo "not root: the trees are folders under $trees, usr is /usr itself, no cold runs" >&2
  echo folders >"$results/mode"
  cold_runs=0
  unreadable=(--ignore-failure) # a user may not read all of /usr, and du and the floor say so
  made=()
  for name in "${names[@]}"; do [ "$name" = usr ] || made+=("$name"); done
  python3 "$here/make_trees.py" "$trees" "${SEED:-1}" "${made[@]}"
fi

for name in "${names[@]}"; do
  tree=$trees/$name
  [ "$(cat "$results/mode")" = images ] || [ "$name" != usr ] || tree=/usr
  export ZEMRATH_DRIVE_T="$tree"
  zemraths=(
    "floor" "$floor $tree"
    "zemrath" "$zemrath t:"
    "zemrath 1 thread" "env ZEMRATH_THREADS=1 $zemrath t:"
    "zemrath 8 threads" "env ZEMRATH_THREADS=8 $zemrath t:"
  )
  commands=("${zemraths[@]}"
    "floor 1 thread" "$floor -t 1 $tree"
    "zemrath /s" "$zemrath t: /s"
    "du -sx" "du -sx $tree"
    "gdu -n -p -x" "gdu -n -p -x $tree"
    "ncdu -o /dev/null -x" "ncdu -o /dev/null -x $tree"
    "find -xdev -printf ''" "find $tree -xdev -printf ''"
  )
  arguments=()
  for ((c = 0; c < ${#commands[@]}; c += 2)); do
    arguments+=(-n "${commands[c]}" "${commands[c + 1]}")
  done
  echo "== $name: $tree" >&2
  for ((round = 1; round <= rounds; round++)); do
    round_runs=$(((runs * round + rounds - 1) / rounds - (runs * (round - 1) + rounds - 1) / rounds))
    [ "$round_runs" -gt 0 ] || continue
    hyperfine -N --warmup 2 --runs "$round_runs" --style basic \
      --export-json "$results/$name.round$round.json" "${unreadable[@]}" "${arguments[@]}" >&2
  done
  if [ "$cold_runs" -gt 0 ]; then
    device=$(findmnt -n -o SOURCE "$tree")
    arguments=()
    for ((c = 0; c < ${#zemraths[@]}; c += 2)); do
      arguments+=(-n "${zemraths[c]}" "${zemraths[c + 1]}")
    done
    echo "== $name: $tree, cold" >&2
    for ((round = 1; round <= rounds; round++)); do
      round_runs=$(((cold_runs * round + rounds - 1) / rounds - (cold_runs * (round - 1) + rounds - 1) / rounds))
      [ "$round_runs" -gt 0 ] || continue
      hyperfine -N --runs "$round_runs" --style basic \
        --export-json "$results/$name.cold.round$round.json" \
        --prepare "sh -c 'umount $tree && mount -o noatime $device $tree'" "${arguments[@]}" >&2
    done
  fi
  for ((c = 0; c < ${#commands[@]}; c += 2)); do
    # shellcheck disable=SC2086 # the command is its words
    /usr/bin/time -f %M -o "$results/$name.rss.$((c / 2))" ${commands[c + 1]} \
      </dev/null >/dev/null 2>&1 || true
    echo "${commands[c]}" >"$results/$name.name.$((c / 2))"
  done
  { find "$tree" -xdev -mindepth 1 2>/dev/null || true; } | wc -l >"$results/$name.entries"
  strace -c -f -o "$results/$name.strace" "$zemrath" t: </dev/null >/dev/null
  ZEMRATH_THREADS=1 strace -c -f -o "$results/$name.strace1" "$zemrath" t: </dev/null >/dev/null
  ZEMRATH_THREADS=8 strace -c -f -o "$results/$name.strace8" "$zemrath" t: </dev/null >/dev/null
  # The same listing at every thread count; only the clock estimate may differ, and the
  # free space of a file system that others write to.
  for threads in 1 3 8 default; do
    if [ $threads = default ]; then unset ZEMRATH_THREADS; else export ZEMRATH_THREADS=$threads; fi
    "$zemrath" t: /s </dev/null |
      sed -e 's/([0-9]*mhz/(mhz/' -e 's/^[0-9]* bytes available/bytes available/' \
        >"$results/$name.listing.$threads"
  done
  unset ZEMRATH_THREADS
done

python3 "$here/report.py" "$results" "${names[@]}"
echo "the measurements are kept in $results (bench/report.py $results ${names[*]})" >&2
