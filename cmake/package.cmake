# SPDX-License-Identifier: MIT
# CPack: a zip and an NSIS installer from the mingw-w64 tree (cpack -G ZIP, cpack -G NSIS).
# The .deb is debian/'s, built by dpkg-buildpackage.
if(NOT WIN32)
  return()
endif()

set(CPACK_PACKAGE_NAME quorvi)
set(CPACK_PACKAGE_VENDOR "The Quorvi developers")
set(CPACK_PACKAGE_CONTACT "The Quorvi developers <dev@quorvi.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "MIDI test keyboard with ten on-screen keys")
set(CPACK_PACKAGE_HOMEPAGE_URL ${PROJECT_HOMEPAGE_URL})
set(CPACK_PACKAGE_INSTALL_DIRECTORY Quorvi)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)
# The staged install's folders (CPack makes some of them under the umask) are 0755 and its
# files 0644 or 0755 before they go into a package; the zip is then written again in a
# fixed order. Every time in the packages is SOURCE_DATE_EPOCH: the last commit's, or the
# newest release's without git (dist/windows/cpack_options.cmake).
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/cpack_folders.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/cpack_zip_order.cmake)
set(CPACK_QUORVI_SOURCE_DIR ${PROJECT_SOURCE_DIR})
list(GET QUORVI_RELEASES 0 newest)
quorvi_epoch(${QUORVI_RELEASE_${newest}_DATE} CPACK_QUORVI_RELEASE_EPOCH)

set(CPACK_GENERATOR ZIP)
set(CPACK_SYSTEM_NAME win64)
set(CPACK_PACKAGE_ICON ${PROJECT_SOURCE_DIR}/dist/icons/quorvi.ico)
# The zip's one folder and the installer's version record are per generator.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/dist/windows/cpack_options.cmake)
# NSIS: a 64-bit installer (amd64-unicode stubs) from our own template, into Program
# Files, with a Start-menu shortcut and an entry under Settings > Apps.
list(PREPEND CMAKE_MODULE_PATH ${PROJECT_SOURCE_DIR}/dist/windows)  # NSIS.template.in
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Quorvi)
set(CPACK_NSIS_PACKAGE_NAME Quorvi)
set(CPACK_NSIS_DISPLAY_NAME Quorvi)
set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/dist/icons/quorvi.ico)
set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/dist/icons/quorvi.ico)
set(CPACK_NSIS_INSTALLED_ICON_NAME quorvi.exe)
set(CPACK_NSIS_URL_INFO_ABOUT ${PROJECT_HOMEPAGE_URL})
set(CPACK_NSIS_UNINSTALL_NAME Uninstall)
include(CPack)
