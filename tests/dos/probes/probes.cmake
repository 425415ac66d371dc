# The small DOS programs that the DOS suite runs beside ZEMRATH.EXE to ask the emulator
# itself: each is one assembly source, linked at 100h and written out as a .COM file.
set(ZEMRATH_DOS_PROBE_DIR ${CMAKE_CURRENT_BINARY_DIR}/dos-probes)
set(probe_programs)
foreach(probe findattr keygate mcbchain poweroff)
  string(TOUPPER ${probe} program)
  set(source ${CMAKE_CURRENT_LIST_DIR}/${probe}.S)
  set(object ${ZEMRATH_DOS_PROBE_DIR}/${probe}.o)
  set(elf ${ZEMRATH_DOS_PROBE_DIR}/${probe}.elf)
  set(com ${ZEMRATH_DOS_PROBE_DIR}/${program}.COM)
  add_custom_command(
    OUTPUT ${com}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ZEMRATH_DOS_PROBE_DIR}
    COMMAND ${CMAKE_CXX_COMPILER} -m16 -c ${source} -o ${object}
    COMMAND ${CMAKE_CXX_COMPILER} -m16 -nostdlib -static -Wl,-m,elf_i386 -Wl,-Ttext=0x100
      -Wl,-e,start -Wl,--build-id=none -o ${elf} ${object}
    COMMAND ${CMAKE_OBJCOPY} -O binary -j .text ${elf} ${com}
    DEPENDS ${source} ${CMAKE_CURRENT_LIST_DIR}/print.inc
    VERBATIM
    COMMENT "Assembling ${program}.COM")
  list(APPEND probe_programs ${com})
endforeach()
add_custom_target(zemrath_dos_probes ALL DEPENDS ${probe_programs})
