# Run by CPack on its staging folder before it makes the package: Debian ships manual
# pages and changelogs compressed, with gzip -9n (no name, no time stamp, so the bytes
# are the same in every build).
file(GLOB_RECURSE documents
  "${CPACK_TEMPORARY_DIRECTORY}/*/share/man/man[1-9]/*.[1-9]"
  "${CPACK_TEMPORARY_DIRECTORY}/*/share/doc/*/changelog")
foreach(document IN LISTS documents)
  execute_process(COMMAND gzip -9nf "${document}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip could not compress ${document}")
  endif()
endforeach()
