# SPDX-License-Identifier: MIT
# Run by cpack on each package it has made, before it is copied out and checksummed. CPack
# writes a zip's entries in the order the file system lists the staged files; this writes
# it again with the same entries sorted by name, each dated SOURCE_DATE_EPOCH.
foreach(zip IN LISTS CPACK_PACKAGE_FILES)
  if(NOT zip MATCHES "\\.zip$")
    continue()
  endif()
  # The staged install's parent holds the zip's one top folder.
  get_filename_component(top "${CPACK_TEMPORARY_DIRECTORY}" DIRECTORY)
  file(GLOB_RECURSE entries RELATIVE "${top}" "${CPACK_TEMPORARY_DIRECTORY}/*")
  list(SORT entries)
  file(REMOVE "${zip}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${zip}" --format=zip -- ${entries}
                  WORKING_DIRECTORY "${top}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
