# SPDX-License-Identifier: MIT
# The compile and link flags Debian builds its own packages with, every hardening
# feature on: stack protector, _FORTIFY_SOURCE, format checks, RELRO and immediate
# binding. dpkg-buildflags runs in the source folder, so that its file-prefix map
# takes this folder's path out of the objects.
find_program(QUORVI_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            ${QUORVI_DPKG_BUILDFLAGS} --get ${kind}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  if(kind STREQUAL "LDFLAGS")
    add_link_options(${flags})
  else()
    add_compile_options(${flags})
  endif()
endforeach()
# dpkg-buildflags leaves its file-prefix map out for a path with a blank in it, and maps
# only the source folder: the build folder's own name would reach the debug sections
# and so the build IDs. Both are mapped here, the build folder last so that it wins
# when it lies inside the source folder.
add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}=." "-ffile-prefix-map=${PROJECT_BINARY_DIR}=build")
