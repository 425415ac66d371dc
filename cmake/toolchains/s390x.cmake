# s390x (IBM Z, big-endian): cmake --preset cross-s390x, after tests/package/cross.sh s390x.
set(ZEMRATH_CROSS_ARCH s390x)
set(ZEMRATH_CROSS_TRIPLET s390x-linux-gnu)
set(ZEMRATH_CROSS_QEMU qemu-s390x)
set(CMAKE_SYSTEM_PROCESSOR s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian_cross.cmake)
