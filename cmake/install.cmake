# What `cmake --install` and the package give a user: the program, its manual page, its
# copyright and changelog and, when this build makes it, the MS-DOS program among the
# shared files. Benchmarks, test tools and test data stay in the source and build trees.
include(GNUInstallDirs)
include(${CMAKE_CURRENT_LIST_DIR}/debian_documents.cmake)

# The manual page carries the version of the project() line.
set(ZEMRATH_MAN_PAGE ${CMAKE_BINARY_DIR}/doc/zemrath.1)
configure_file(${PROJECT_SOURCE_DIR}/doc/zemrath.1.in ${ZEMRATH_MAN_PAGE} @ONLY)

install(TARGETS zemrath RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Stripped (`cmake --install --strip`, and the package) the program also loses the
# compilers' names and versions, which it has no use for, as Debian's dh_strip does.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/zemrath\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()")
install(FILES ${ZEMRATH_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/doc/copyright ${CMAKE_BINARY_DIR}/doc/changelog
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
if(TARGET zemrath_dos)
  install(FILES ${CMAKE_BINARY_DIR}/dos/ZEMRATH.EXE
    DESTINATION ${CMAKE_INSTALL_DATADIR}/zemrath)
endif()
