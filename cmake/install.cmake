# SPDX-License-Identifier: MIT
# What an install holds besides the program: on Linux the desktop entry, icons, AppStream
# metadata and man page (debian/ adds Debian's own documents); on Windows a README for
# users and the licence.

# Every release, its date and its items come from CHANGELOG.md (cmake/changelog.cmake).
set(QUORVI_SCREENSHOT_URL "${PROJECT_HOMEPAGE_URL}/raw/main/docs/quorvi-screenshot.png")
set(QUORVI_DIST ${PROJECT_SOURCE_DIR}/dist)
set(QUORVI_DIST_OUT ${PROJECT_BINARY_DIR}/dist)

if(WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/dist/windows/README.txt DESTINATION .)  # for users, CRLF
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
  return()
endif()

include(GNUInstallDirs)

install(FILES ${QUORVI_DIST}/org.quorvi.Quorvi.desktop DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
install(FILES ${QUORVI_DIST}/icons/org.quorvi.Quorvi.svg
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps)
foreach(size 16 32 48 64 128 256)
  install(FILES ${QUORVI_DIST}/icons/${size}x${size}/org.quorvi.Quorvi.png
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

quorvi_metainfo_releases(QUORVI_METAINFO_RELEASES)
configure_file(${QUORVI_DIST}/org.quorvi.Quorvi.metainfo.xml.in
               ${QUORVI_DIST_OUT}/org.quorvi.Quorvi.metainfo.xml @ONLY)
install(FILES ${QUORVI_DIST_OUT}/org.quorvi.Quorvi.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)

list(GET QUORVI_RELEASES 0 newest)
# The release's date as YYYY-MM-DD: the form mandoc and man-db both read.
set(QUORVI_MAN_DATE ${QUORVI_RELEASE_${newest}_DATE})
configure_file(${QUORVI_DIST}/quorvi.1.in ${QUORVI_DIST_OUT}/quorvi.1 @ONLY)

# Gzipped without a time stamp, so that rebuilds are identical.
find_program(QUORVI_GZIP gzip REQUIRED)
add_custom_command(
  OUTPUT ${QUORVI_DIST_OUT}/quorvi.1.gz
  COMMAND ${QUORVI_GZIP} -9n -c ${QUORVI_DIST_OUT}/quorvi.1 > ${QUORVI_DIST_OUT}/quorvi.1.gz
  DEPENDS ${QUORVI_DIST_OUT}/quorvi.1
  VERBATIM)
add_custom_target(quorvi_docs ALL DEPENDS ${QUORVI_DIST_OUT}/quorvi.1.gz)
install(FILES ${QUORVI_DIST_OUT}/quorvi.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# A stripped install also loses the compiler's .comment section, as Debian strips.
if(CMAKE_OBJCOPY)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      foreach(f bin/quorvi ${QUORVI_MODULE_DIR}/quorvi-rtmidi.so)
        set(path \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${f}\")
        if(EXISTS \"\${path}\")
          execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment \"\${path}\"
                          COMMAND_ERROR_IS_FATAL ANY)
        endif()
      endforeach()
    endif()")
endif()
