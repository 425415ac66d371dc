#!/usr/bin/env bash
# Builds and runs the clock benchmark: the Linux clock estimate against a one-second
# reference window of the same addition chain, and the machine survey's wall time.
#
# usage: bench/clock.sh [BUILD_DIR] [SURVEYS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
surveys=${2:-5}
cmake -S "$here/.." -B "$build" >/dev/null
cmake --build "$build" --target zemrath_clock_bench -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
"$build/bench/zemrath_clock_bench" "$surveys"
