# SPDX-License-Identifier: MIT
# Cross-build quorvi.exe for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64).
# Everything is linked statically: the .exe needs no DLL beyond the system's.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Tests run under Wine's 64-bit loader: where Debian puts it, then WineHQ's, then PATH.
find_program(QUORVI_WINE64 NAMES wine64 wine NAMES_PER_DIR
             PATHS /usr/lib/wine /opt/wine-stable/bin /opt/wine-devel/bin /opt/wine-staging/bin
             NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
find_program(QUORVI_WINE64 NAMES wine64 wine NAMES_PER_DIR NO_CMAKE_FIND_ROOT_PATH)
if(QUORVI_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUORVI_WINE64})
endif()
