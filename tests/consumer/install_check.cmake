# Installs the SDK from a build and checks what a host team finds in it:
#   cmake -DBUILD=<build folder> -DSOURCE=<checkout> -DWORK=<scratch> -DTOOLCHAIN=<toolchain>
#         -DSPLIT=ON|OFF -DDEMO=ON|OFF -DOBJCOPY=<objcopy> -DOBJDUMP=<objdump> -DNM=<nm>
#         -DADDR2LINE=<addr2line> -P install_check.cmake
# The SDK goes to <scratch>/sdk. SPLIT tells whether the build is a release build, whose
# binaries keep their debug information in symbol files beside them; DEMO whether the
# demo was built.
file(REMOVE_RECURSE ${WORK})
set(sdk ${WORK}/sdk)

function(run out)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed:\n${output}${errors}")
  endif()
  set(${out} "${output}" PARENT_SCOPE)
endfunction()

run(_ ${CMAKE_COMMAND} --install ${BUILD} --prefix ${sdk})

set(expected
  include/qmx/qmx.h include/qmx/qmx_version.h include/qmx/qmx_wnd.h include/qmx/qmx_wnd_api.h
  include/zpk_banner/zpk_banner.h include/zpk_banner/zpk_banner_api.h include/zpk_banner/zpk_banner_c.h include/zpk_banner/zpk_graphics.h
  include/zpk_banner/qmx_window_banner.h
  lib/libqmx.a lib/libqmx_window.dll.a lib/libzpk_banner.dll.a
  bin/zpk_banner.dll bin/qmx_window.dll bin/qmx_brill_res.dll bin/qmx_brisko_res2.dll bin/zpk_brill_res.dll
  bin/zpk_brisko_res.dll bin/hb_res.dll bin/qmxreg.exe bin/qmxpolicy.exe bin/qmxlog.exe
  lib/cmake/qmx/qmxConfig.cmake lib/cmake/qmx/qmxConfigVersion.cmake lib/cmake/qmx/qmx_resource_dll.cmake
  lib/cmake/qmx/qmx_resource_pictures.cmake lib/cmake/qmx/qmx_version_info.cmake
  lib/cmake/zpk_banner/zpk_bannerConfig.cmake lib/cmake/zpk_banner/zpk_bannerConfigVersion.cmake
  share/doc/zpk_banner/README.md share/doc/zpk_banner/CHANGELOG.md)
if(DEMO)
  list(APPEND expected bin/qmx_banner_demo.exe)
endif()
foreach(file ${expected})
  if(NOT EXISTS ${sdk}/${file})
    message(FATAL_ERROR "the SDK lacks ${file}")
  endif()
endforeach()
# Nothing of the project's tests is shipped.
file(GLOB_RECURSE shipped_tests RELATIVE ${sdk} ${sdk}/*_test.exe ${sdk}/*fixture* ${sdk}/*gtest*)
if(shipped_tests)
  message(FATAL_ERROR "the SDK holds test files: ${shipped_tests}")
endif()

# Debug information: in a release build each binary names its symbol file in its debug
# link and carries none itself, and the symbol file gives the source lines; otherwise it
# stays in the binary.
file(GLOB binaries RELATIVE ${sdk}/bin ${sdk}/bin/*.dll ${sdk}/bin/*.exe)
foreach(binary ${binaries})
  run(sections ${OBJDUMP} -h ${sdk}/bin/${binary})
  if(NOT SPLIT)
    if(NOT sections MATCHES "\\.debug_info")
      message(FATAL_ERROR "${binary} of a debug build has no debug information")
    endif()
    continue()
  endif()
  if(sections MATCHES "\\.debug_info")
    message(FATAL_ERROR "${binary} still carries its debug information")
  endif()
  if(NOT EXISTS ${sdk}/bin/${binary}.debug)
    message(FATAL_ERROR "${binary} has no symbol file ${binary}.debug beside it")
  endif()
  run(_ ${OBJCOPY} --dump-section .gnu_debuglink=${WORK}/debuglink ${sdk}/bin/${binary} ${WORK}/scratch)
  # The link is the file name, a zero byte, padding and a checksum.
  file(READ ${WORK}/debuglink link HEX)
  string(REGEX MATCHALL ".." link_bytes "${link}")
  set(name "")
  foreach(byte ${link_bytes})
    if(byte STREQUAL "00")
      break()
    endif()
    math(EXPR code "0x${byte}")
    string(ASCII ${code} character)
    string(APPEND name "${character}")
  endforeach()
  if(NOT name STREQUAL "${binary}.debug")
    message(FATAL_ERROR "the debug link of ${binary} names '${name}', not ${binary}.debug")
  endif()
  run(symbol_sections ${OBJDUMP} -h ${sdk}/bin/${binary}.debug)
  if(NOT symbol_sections MATCHES "\\.debug_info" OR NOT symbol_sections MATCHES "\\.debug_line")
    message(FATAL_ERROR "${binary}.debug holds no debug information")
  endif()
endforeach()
if(SPLIT)
  # An address in the banner's code, as a crash report gives it, read back as its source line.
  run(symbols ${NM} -C ${sdk}/bin/zpk_banner.dll.debug)
  if(NOT symbols MATCHES "([0-9a-f]+) T CZPKBanner::createBanner\\(")
    message(FATAL_ERROR "zpk_banner.dll.debug has no symbol CZPKBanner::createBanner")
  endif()
  run(line ${ADDR2LINE} -e ${sdk}/bin/zpk_banner.dll.debug 0x${CMAKE_MATCH_1})
  if(NOT line MATCHES "zpk_banner/zpk_banner\\.cpp:[0-9]+")
    message(FATAL_ERROR "the address of CZPKBanner::createBanner gives no source line: ${line}")
  endif()
endif()

# A fresh configure without a prefix of the builder's installs into a folder of the build.
run(_ ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/fresh -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DBUILD_TESTING=OFF)
file(STRINGS ${WORK}/fresh/CMakeCache.txt prefix REGEX "^CMAKE_INSTALL_PREFIX:")
if(NOT prefix STREQUAL "CMAKE_INSTALL_PREFIX:PATH=${WORK}/fresh/sdk")
  message(FATAL_ERROR "a fresh configure installs into '${prefix}', not ${WORK}/fresh/sdk")
endif()
