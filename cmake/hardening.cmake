# The hardening a Debian build gives a package (dpkg-buildflags): a stack protector,
# fortified library calls where the code is optimised, control-flow protection where
# the processor has it, a position-independent program and a read-only relocation table
# with every symbol bound at start.
#
# It goes to every target that runs on the build's own system, wherever it is defined,
# once the whole tree is configured. The 16-bit real-mode objects (their options hold
# -m16) are left as they are: they have no C library to fortify, no loader to relocate
# them, and their bytes are fixed.
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

set(zemrath_hardening_default ON)
if(ZEMRATH_SANITIZE OR ZEMRATH_TSAN OR ZEMRATH_FUZZ)
  # The sanitizers bring checks of their own, and fortified calls hide calls from them.
  set(zemrath_hardening_default OFF)
endif()
option(ZEMRATH_HARDENING
  "Hardening flags as Debian builds use them (off by default with sanitizers or fuzzers)"
  ${zemrath_hardening_default})

function(zemrath_harden_directory directory compile_options link_options)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(options ${target} COMPILE_OPTIONS)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY|SHARED_LIBRARY)$"
       OR "-m16" IN_LIST options)
      continue()
    endif()
    target_compile_options(${target} PRIVATE ${compile_options})
    if(type STREQUAL "EXECUTABLE")
      target_link_options(${target} PRIVATE ${link_options})
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    zemrath_harden_directory(${subdirectory} "${compile_options}" "${link_options}")
  endforeach()
endfunction()

function(zemrath_harden_all_targets)
  set(compile_options -fstack-protector-strong
    # A compiler that fortifies by default would otherwise warn of the redefinition.
    "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  # x86 has control-flow protection; arm64 has branch protection in its place. Checked
  # with warnings as errors, since clang only warns of a flag for another processor.
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i.86)$")
    set(flag -fcf-protection)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(flag -mbranch-protection=standard)
  endif()
  if(flag)
    string(MAKE_C_IDENTIFIER "ZEMRATH_HAS${flag}" result)
    set(CMAKE_REQUIRED_FLAGS -Werror)
    check_cxx_compiler_flag(${flag} ${result})
    if(${result})
      list(APPEND compile_options ${flag})
    endif()
  endif()
  check_pie_supported(LANGUAGES CXX)
  if(CMAKE_CXX_LINK_PIE_SUPPORTED)
    list(APPEND compile_options -fPIE)
    set(link_options -pie)
  endif()
  list(APPEND link_options -Wl,-z,relro -Wl,-z,now)
  zemrath_harden_directory(${PROJECT_SOURCE_DIR} "${compile_options}" "${link_options}")
endfunction()

if(ZEMRATH_HARDENING)
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL zemrath_harden_all_targets)
endif()
