# Cross-builds Windows x86 (32-bit) programs with mingw-w64; CTest runs them through the
# 32-bit Wine loader, in the same prefix as the x64 programs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Packages are looked for under the root path and under the host's paths, so that an SDK
# installed anywhere is found through CMAKE_PREFIX_PATH.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# Runs a test program from the build tree's short drive path (see tools/wine-exec), with
# the 32-bit loader.
set(CMAKE_CROSSCOMPILING_EMULATOR env QMX_WINE=/usr/lib/wine/wine ${CMAKE_CURRENT_LIST_DIR}/../tools/wine-exec)
