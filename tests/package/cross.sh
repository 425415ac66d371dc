#!/usr/bin/env bash
# The Linux target for another processor: built with Debian's cross compiler; the
# core's unit tests on the scripted machine, the Linux target's room tests, and the
# program itself on fixture trees and FAT images, all run under qemu-user.
#   tests/package/cross.sh arm64|s390x [jobs]
# Needs g++-aarch64-linux-gnu or g++-s390x-linux-gnu, qemu-user and googletest (the
# source package), and dpkg set up for the foreign architecture (as root this script
# does it). The target's libmount and GoogleTest go to build-sysroot-<arch>, made once.
set -euo pipefail
source=$(cd "$(dirname "$0")/../.." && pwd)
arch=${1:?usage: tests/package/cross.sh arm64|s390x [jobs]}
jobs=${2:-8}
case "$arch" in
  arm64) triplet=aarch64-linux-gnu qemu=qemu-aarch64 ;;
  s390x) triplet=s390x-linux-gnu qemu=qemu-s390x ;;
  *) echo "cross: no toolchain for $arch" >&2; exit 2 ;;
esac
sysroot="$source/build-sysroot-$arch"

# libmount and the libraries it links with, and their pkg-config files.
packages=(libmount-dev libmount1 libblkid-dev libblkid1 libselinux1-dev libselinux1
  libsepol-dev libsepol2 libpcre2-dev libpcre2-8-0)

if [ ! -e "$sysroot/complete" ]; then
  if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    if [ "$(id -u)" -ne 0 ]; then
      echo "cross: dpkg knows no $arch packages: sudo dpkg --add-architecture $arch &&" \
        "sudo apt-get update" >&2
      exit 1
    fi
    dpkg --add-architecture "$arch"
    apt-get update
  fi
  rm -rf "$sysroot"
  mkdir -p "$sysroot/packages"
  (cd "$sysroot/packages" && apt-get download "${packages[@]/%/:$arch}")
  for package in "$sysroot"/packages/*.deb; do
    dpkg-deb -x "$package" "$sysroot"
  done
  cmake -S /usr/src/googletest -B "$sysroot/googletest-build" \
    -DCMAKE_TOOLCHAIN_FILE="$source/cmake/toolchains/$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$sysroot/usr" \
    >"$sysroot/googletest.log"
  cmake --build "$sysroot/googletest-build" -j "$jobs" >>"$sysroot/googletest.log"
  cmake --install "$sysroot/googletest-build" >>"$sysroot/googletest.log"
  touch "$sysroot/complete"
fi

cd "$source"
cmake --preset "cross-$arch"
cmake --build --preset "cross-$arch" -j "$jobs"
# qemu-user looks "/.." up in the sysroot it is given, so "/" is no mount root there.
ctest --preset "cross-$arch" -j "$jobs" -E '^DriveMapping\.DirectoriesImagesPartitionsAndRefusals$'

# The program as a user runs it: the report of a processor that is not an x86 names
# neither processor nor coprocessor and gives no speed.
build="$source/build-cross-$arch"
emulated="$build/zemrath-under-qemu"
printf '#!/bin/sh\nexec %s -L /usr/%s -E LD_LIBRARY_PATH=%s %s "$@"\n' "$qemu" "$triplet" \
  "$sysroot/lib/$triplet:$sysroot/usr/lib/$triplet" "$build/zemrath" >"$emulated"
chmod +x "$emulated"
tree=$(mktemp -d "${TMPDIR:-/tmp}/zemrath-cross-XXXXXX")
trap 'rm -rf "$tree"' EXIT
printf 'z' >"$tree/one"
expected=$'     CPU Installed  (0mhz approximate speed)\n     Coprocessor Installed'
found=$(ZEMRATH_DRIVE_T="$tree" "$emulated" t: </dev/null | grep -E ' Installed( |$)')
if [ "$found" != "$expected" ]; then
  printf 'cross: the processor lines on %s are\n%s\n' "$arch" "$found" >&2
  exit 1
fi
# The walk and FAT images (their little-endian fields on a big-endian processor too).
# The volume label of a mounted file system is left out: qemu-user passes no
# FS_IOC_GETFSLABEL.
(cd tests/host && ZEMRATH_BINARY="$emulated" ZEMRATH_EMULATED=1 python3 -m unittest test_spine test_images \
  test_walk.WalkFigures)
