# Cross-builds Windows x86 (32-bit) programs with mingw-w64; CTest runs them through Wine's
# 32-bit loader, in the same prefix as the x64 programs.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(QMX_MINGW_TARGET i686-w64-mingw32)
set(QMX_WINE_LOADER /usr/lib/wine/wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
