# SPDX-License-Identifier: MIT
# CPack: a .deb from the native tree (cpack -G DEB), a zip and an NSIS installer from the
# mingw-w64 tree (cpack -G ZIP, cpack -G NSIS).

set(CPACK_PACKAGE_NAME quorvi)
set(CPACK_PACKAGE_VENDOR "The Quorvi developers")
set(CPACK_PACKAGE_CONTACT "The Quorvi developers <dev@quorvi.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "MIDI test keyboard with ten on-screen keys")
set(CPACK_PACKAGE_HOMEPAGE_URL ${PROJECT_HOMEPAGE_URL})
set(CPACK_PACKAGE_INSTALL_DIRECTORY Quorvi)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)
# The folders of the staged install (CPack makes some of them under the umask) are 0755
# before they go into a package.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/cpack_folders.cmake)

if(WIN32)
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
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION sound)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # FluidSynth is opened at run time only when the built-in synthesizer is chosen, so
  # dpkg-shlibdeps cannot see it.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libfluidsynth3, timgm6mb-soundfont | fluid-soundfont-gm, qt6-wayland")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
  set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/cpack_ar_modes.cmake)
  list(GET QUORVI_RELEASES 0 newest)
  quorvi_epoch(${QUORVI_RELEASE_${newest}_DATE} QUORVI_RELEASE_EPOCH)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/cpack_project.cmake.in
                 ${PROJECT_BINARY_DIR}/cpack_project.cmake @ONLY)
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/cpack_project.cmake)
  # The extended description; CPack puts the summary line before it.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "Quorvi plays the MIDI notes 0 to 9 at velocity 127 on ten on-screen keys,
on the MIDI channel you pick, to the MIDI output you connect to: a
destination of the ALSA sequencer or of a running JACK server, a virtual
MIDI port of its own, or its built-in synthesizer (FluidSynth with a
General MIDI soundfont). A key sends Note On while pressed with any mouse
button and Note Off when released.")
endif()

include(CPack)
