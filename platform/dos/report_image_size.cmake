# Prints where ZEMRATH.EXE stands against its memory block, and fails the build if the
# file and the linked layout disagree or the block is overrun.
execute_process(COMMAND ${NM} ${ELF} OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)

function(symbol_value name out)
  string(REGEX MATCH "([0-9a-fA-F]+) [A-Za-z] ${name}\n" found "${symbols}")
  if(NOT found)
    message(FATAL_ERROR "${ELF} has no symbol ${name}")
  endif()
  math(EXPR value "0x${CMAKE_MATCH_1}")
  set(${out} ${value} PARENT_SCOPE)
endfunction()

symbol_value(__image_end image_end)
symbol_value(__bss_end bss_end)
symbol_value(program_block_end block_end)
file(SIZE ${EXE} file_size)

math(EXPR expected_file_size "32 + ${image_end} - 256")
if(NOT file_size EQUAL expected_file_size)
  message(FATAL_ERROR "ZEMRATH.EXE is ${file_size} bytes; its header says ${expected_file_size}")
endif()
math(EXPR budget "${block_end} - 256")
math(EXPR image "${image_end} - 256")
math(EXPR bss "${bss_end} - ${image_end}")
math(EXPR stack "${block_end} - ${bss_end}")
if(stack LESS 2048)
  message(FATAL_ERROR "ZEMRATH.EXE leaves only ${stack} bytes of stack")
endif()
message(STATUS "ZEMRATH.EXE: file ${file_size} bytes; code and data ${image}, bss ${bss}, "
  "stack ${stack}, of ${budget} bytes beyond the PSP")
