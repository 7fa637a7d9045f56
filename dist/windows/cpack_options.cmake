# SPDX-License-Identifier: MIT
# Read by cpack for each generator, after the package's own settings.
# A package of another version from the same tree, for the upgrade test:
# cpack -D QUORVI_PACKAGE_VERSION=0.1.1
if(QUORVI_PACKAGE_VERSION)
  set(CPACK_PACKAGE_VERSION ${QUORVI_PACKAGE_VERSION})
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-${CPACK_SYSTEM_NAME})
endif()

if(CPACK_GENERATOR STREQUAL "ZIP")
  # Unpacks into one folder, quorvi-<version>-win64.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
elseif(CPACK_GENERATOR STREQUAL "NSIS")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  # The installer's version record wants four numbers.
  string(REGEX MATCHALL "[0-9]+" parts "${CPACK_PACKAGE_VERSION}")
  list(APPEND parts 0 0 0 0)
  list(SUBLIST parts 0 4 parts)
  list(JOIN parts . QUORVI_NSIS_VI_VERSION)
endif()


# Every time the packages store is the tree's last commit (its newest release without git).
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch ${CPACK_QUORVI_RELEASE_EPOCH})
  find_program(git git)
  if(git)
    execute_process(COMMAND ${git} -C "${CPACK_QUORVI_SOURCE_DIR}" log -1 --format=%ct
                    OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed ERROR_QUIET)
    if(NOT failed AND commit MATCHES "^[0-9]+$")
      set(epoch ${commit})
    endif()
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()
