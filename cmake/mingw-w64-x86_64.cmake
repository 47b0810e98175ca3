# Cross-builds Windows x64 programs with mingw-w64; CTest runs them through Wine.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QMX_MINGW_TARGET x86_64-w64-mingw32)
set(QMX_WINE_LOADER /usr/lib/wine/wine64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
