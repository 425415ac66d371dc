# arm64 (AArch64, little-endian): cmake --preset cross-arm64, after tests/package/cross.sh arm64.
set(ZEMRATH_CROSS_ARCH arm64)
set(ZEMRATH_CROSS_TRIPLET aarch64-linux-gnu)
set(ZEMRATH_CROSS_QEMU qemu-aarch64)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian_cross.cmake)
