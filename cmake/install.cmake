# SPDX-License-Identifier: MIT
# What an install holds besides the program: on Linux the desktop entry, icons, AppStream
# metadata, man page and the package documents; on Windows a README for users and the licence.

set(QUORVI_RELEASE_DATE 2026-12-18)
set(QUORVI_RELEASE_DATE_RFC2822 "Fri, 18 Dec 2026 12:00:00 +0000")
set(QUORVI_SCREENSHOT_URL "${PROJECT_HOMEPAGE_URL}/raw/main/docs/quorvi.png")
set(QUORVI_DIST ${PROJECT_SOURCE_DIR}/dist)
set(QUORVI_DIST_OUT ${PROJECT_BINARY_DIR}/dist)

if(WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/dist/windows/README.txt DESTINATION .)  # for users, CRLF
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
  return()
endif()

include(GNUInstallDirs)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                                GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(QUORVI_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/quorvi)

install(FILES ${QUORVI_DIST}/org.quorvi.Quorvi.desktop DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
install(FILES ${QUORVI_DIST}/icons/org.quorvi.Quorvi.svg
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps)
foreach(size 16 32 48 64 128 256)
  install(FILES ${QUORVI_DIST}/icons/${size}x${size}/org.quorvi.Quorvi.png
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

configure_file(${QUORVI_DIST}/org.quorvi.Quorvi.metainfo.xml.in
               ${QUORVI_DIST_OUT}/org.quorvi.Quorvi.metainfo.xml @ONLY)
install(FILES ${QUORVI_DIST_OUT}/org.quorvi.Quorvi.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)

# Debian's layout for the documents: a machine-readable copyright file and the changelog;
# man page and changelog gzipped without a time stamp, so that rebuilds are identical.
configure_file(${QUORVI_DIST}/copyright.in ${QUORVI_DIST_OUT}/copyright @ONLY)
install(FILES ${QUORVI_DIST_OUT}/copyright DESTINATION ${QUORVI_DOCDIR})

set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Quorvi developers <dev@quorvi.org>")
configure_file(${QUORVI_DIST}/changelog.Debian.in ${QUORVI_DIST_OUT}/changelog.Debian @ONLY)

find_program(QUORVI_GZIP gzip REQUIRED)
add_custom_command(
  OUTPUT ${QUORVI_DIST_OUT}/quorvi.1.gz ${QUORVI_DIST_OUT}/changelog.Debian.gz
  COMMAND ${QUORVI_GZIP} -9n -c ${QUORVI_DIST}/quorvi.1 > ${QUORVI_DIST_OUT}/quorvi.1.gz
  COMMAND ${QUORVI_GZIP} -9n -c ${QUORVI_DIST_OUT}/changelog.Debian > ${QUORVI_DIST_OUT}/changelog.Debian.gz
  DEPENDS ${QUORVI_DIST}/quorvi.1 ${QUORVI_DIST_OUT}/changelog.Debian
  VERBATIM)
add_custom_target(quorvi_docs ALL DEPENDS ${QUORVI_DIST_OUT}/quorvi.1.gz ${QUORVI_DIST_OUT}/changelog.Debian.gz)
install(FILES ${QUORVI_DIST_OUT}/quorvi.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${QUORVI_DIST_OUT}/changelog.Debian.gz DESTINATION ${QUORVI_DOCDIR})
