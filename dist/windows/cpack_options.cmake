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

