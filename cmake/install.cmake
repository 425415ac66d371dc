# What `cmake --install` and the package give a user: the program, its manual page and,
# when this build makes it, the MS-DOS program among the shared files. Benchmarks and
# test tools stay in the build tree.
include(GNUInstallDirs)

# The manual page carries the version of the project() line.
set(ZEMRATH_MAN_PAGE ${CMAKE_BINARY_DIR}/doc/zemrath.1)
configure_file(${PROJECT_SOURCE_DIR}/doc/zemrath.1.in ${ZEMRATH_MAN_PAGE} @ONLY)

install(TARGETS zemrath RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${ZEMRATH_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(TARGET zemrath_dos)
  install(FILES ${CMAKE_BINARY_DIR}/dos/ZEMRATH.EXE
    DESTINATION ${CMAKE_INSTALL_DATADIR}/zemrath)
endif()
