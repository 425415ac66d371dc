# `cpack -G DEB` in the build folder makes a Debian package of what cmake/install.cmake
# installs, under /usr. Its dependencies come from dpkg-shlibdeps (Debian's dpkg-dev),
# which reads them off the installed binary.

set(CPACK_PACKAGE_NAME zemrath)
set(CPACK_PACKAGE_VENDOR "the zemrath authors")
set(CPACK_PACKAGE_CONTACT ${ZEMRATH_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "disk usage and machine survey in one screen")
# Debian wants description lines of at most 80 columns.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "zemrath reports, on one screen, how a drive is used: its volume name,\n"
  "total and free space, how many hidden and ordinary files it holds and\n"
  "the bytes they occupy in whole clusters, and with /s every directory in\n"
  "path order with the bytes of the files directly in it, a screenful at a\n"
  "time. It also surveys the machine: memory, processor and coprocessor,\n"
  "clock speed, and the serial and parallel ports.")
if(TARGET zemrath_dos)
  string(APPEND CPACK_PACKAGE_DESCRIPTION
    "\nThe same report as an MS-DOS program, ZEMRATH.EXE, is in\n/usr/share/zemrath.")
endif()
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/compress_documents.cmake)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ZEMRATH_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

include(CPack)
