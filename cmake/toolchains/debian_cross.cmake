# A build for another processor with Debian's cross compiler (g++-<triplet>), its tests
# run under qemu-user. Included by the toolchain file of each processor, which names
# ZEMRATH_CROSS_ARCH (Debian's name), ZEMRATH_CROSS_TRIPLET and ZEMRATH_CROSS_QEMU.
#
# The target's own libraries the build needs beyond the C and C++ runtimes (libmount and
# what it links with, GoogleTest) are in build-sysroot-<arch> at the top of the source
# tree, made by tests/package/cross.sh: Debian's packages for that processor unpacked
# there, and GoogleTest built from Debian's source of it. Unpacked rather than installed,
# since a library installed for two processors must have one version for both, which
# Debian's archive does not always offer.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${ZEMRATH_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${ZEMRATH_CROSS_TRIPLET}-g++)

cmake_path(SET ZEMRATH_CROSS_SYSROOT NORMALIZE
  "${CMAKE_CURRENT_LIST_DIR}/../../build-sysroot-${ZEMRATH_CROSS_ARCH}")
if(NOT EXISTS "${ZEMRATH_CROSS_SYSROOT}/usr/lib/${ZEMRATH_CROSS_TRIPLET}/pkgconfig/mount.pc")
  message(FATAL_ERROR "no ${ZEMRATH_CROSS_ARCH} libraries in ${ZEMRATH_CROSS_SYSROOT}: "
    "run tests/package/cross.sh ${ZEMRATH_CROSS_ARCH}, which makes them")
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${ZEMRATH_CROSS_TRIPLET} ${ZEMRATH_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR}
  "${ZEMRATH_CROSS_SYSROOT}/usr/lib/${ZEMRATH_CROSS_TRIPLET}/pkgconfig:${ZEMRATH_CROSS_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${ZEMRATH_CROSS_SYSROOT}")

# libmount's own libraries, for the linker and for the loader under qemu.
set(zemrath_cross_library_path
  "${ZEMRATH_CROSS_SYSROOT}/lib/${ZEMRATH_CROSS_TRIPLET}:${ZEMRATH_CROSS_SYSROOT}/usr/lib/${ZEMRATH_CROSS_TRIPLET}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-rpath-link,${zemrath_cross_library_path}")
set(CMAKE_CROSSCOMPILING_EMULATOR ${ZEMRATH_CROSS_QEMU} -L /usr/${ZEMRATH_CROSS_TRIPLET}
  -E LD_LIBRARY_PATH=${zemrath_cross_library_path})
