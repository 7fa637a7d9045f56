# SPDX-License-Identifier: MIT
# Run by cpack on each .deb it has made, before it is copied out and checksummed. CPack
# writes the modes its members had on disk into the ar headers, 0600 under umask 077;
# dpkg-deb writes 0644 always, and so does this, so that the umask leaves no trace.
find_program(dd dd REQUIRED)
set(mode_file "${CPACK_TOPLEVEL_DIRECTORY}/ar-mode")
file(WRITE "${mode_file}" "100644  ")  # the header's 8-byte octal mode field
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  file(SIZE "${deb}" total)
  set(offset 8)  # after "!<arch>\n"
  while(offset LESS total)
    file(READ "${deb}" header OFFSET ${offset} LIMIT 60)
    string(SUBSTRING "${header}" 48 10 size)
    string(STRIP "${size}" size)
    if(NOT size MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${deb}: no ar member header at byte ${offset}")
    endif()
    math(EXPR mode_at "${offset} + 40")
    execute_process(COMMAND "${dd}" "of=${deb}" bs=1 seek=${mode_at} conv=notrunc status=none
                    INPUT_FILE "${mode_file}" COMMAND_ERROR_IS_FATAL ANY)
    math(EXPR offset "${offset} + 60 + ${size} + ${size} % 2")
  endwhile()
endforeach()
