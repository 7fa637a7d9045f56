# SPDX-License-Identifier: MIT
# Run by cpack after it has staged the install and before it packs it: every folder there
# 0755 and every file 0644 (0755 for a program), as in a package built under umask 022,
# whatever the umask now.
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
set(folders "${CPACK_TEMPORARY_DIRECTORY}")
set(programs "")
set(others "")
foreach(entry IN LISTS entries)
  if(IS_SYMLINK "${entry}")
    continue()
  elseif(IS_DIRECTORY "${entry}")
    list(APPEND folders "${entry}")
  elseif(entry MATCHES "\\.(exe|dll)$")
    list(APPEND programs "${entry}")
  else()
    list(APPEND others "${entry}")
  endif()
endforeach()
file(CHMOD ${folders} ${programs} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                           WORLD_READ WORLD_EXECUTE)
if(others)
  file(CHMOD ${others} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
