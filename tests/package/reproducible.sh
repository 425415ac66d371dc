#!/usr/bin/env bash
# Two Release builds of this source, from folders of different names and depths, with
# the same SOURCE_DATE_EPOCH, must give the same zemrath, ZEMRATH.EXE and Debian
# package, byte for byte. Prints each file's SHA-256 sum; exits 1 on any difference.
#   tests/package/reproducible.sh [jobs]
set -euo pipefail
source=$(cd "$(dirname "$0")/../.." && pwd)
jobs=${1:-8}
# The last commit's time where there is one, as Debian takes the changelog's.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$source" log -1 --format=%ct 2>/dev/null || echo 1798156800)
fi
export SOURCE_DATE_EPOCH

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zemrath-reproducible-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# A step's output is shown only when it fails.
quietly() {
  local log="$scratch/step.log"
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    echo "reproducible: failed: $*" >&2
    exit 1
  fi
}

copies=("$scratch/a" "$scratch/second/copy-of-the-source")
for copy in "${copies[@]}"; do
  mkdir -p "$copy"
  tar -C "$source" --exclude-vcs --exclude='./build*' --exclude=node_modules \
    --exclude=__pycache__ -cf - . | tar -C "$copy" -xf -
  quietly cmake -S "$copy" -B "$copy/out" -DCMAKE_BUILD_TYPE=Release -DZEMRATH_TESTS=OFF \
    -DZEMRATH_WERROR=ON
  quietly cmake --build "$copy/out" -j "$jobs"
  quietly cpack -G DEB --config "$copy/out/CPackConfig.cmake" -B "$copy/out"
done

echo "SHA-256 of the two builds, SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH:"
status=0
for file in zemrath dos/ZEMRATH.EXE "*.deb"; do
  sums=()
  for copy in "${copies[@]}"; do
    # shellcheck disable=SC2086 # the package's name is a pattern
    found=$(cd "$copy/out" && ls $file 2>/dev/null || true)
    if [ -z "$found" ]; then
      echo "reproducible: $file was not built in $copy/out" >&2
      status=1
      continue 2
    fi
    sums+=("$(cd "$copy/out" && sha256sum "$found" | cut -d' ' -f1)")
  done
  echo "$found: ${sums[0]} and ${sums[1]}"
  if [ "${sums[0]}" != "${sums[1]}" ]; then
    echo "reproducible: $found differs between the two builds" >&2
    cmp -l "${copies[0]}/out/$found" "${copies[1]}/out/$found" | head -20 >&2 || true
    status=1
  fi
done
exit "$status"
