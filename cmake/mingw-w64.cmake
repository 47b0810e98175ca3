# What the toolchain files share: cross-builds Windows programs with the mingw-w64 compilers
# of QMX_MINGW_TARGET (POSIX threads) on Linux; CTest runs them through Wine's loader
# QMX_WINE_LOADER, from the build tree's short drive path (see tools/wine-exec).
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${QMX_MINGW_TARGET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QMX_MINGW_TARGET}-g++-posix)
set(CMAKE_RC_COMPILER ${QMX_MINGW_TARGET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QMX_MINGW_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Packages are looked for under the root path and under the host's paths, so that an SDK
# installed anywhere is found through CMAKE_PREFIX_PATH.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

set(CMAKE_CROSSCOMPILING_EMULATOR env QMX_WINE=${QMX_WINE_LOADER} ${CMAKE_CURRENT_LIST_DIR}/../tools/wine-exec)
