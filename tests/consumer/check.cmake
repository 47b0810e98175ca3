# Builds the host project of this folder as a team outside the project does, installs it
# into a folder of its own and runs it there under Wine, with none of the project's build
# folders on its path:
#   cmake -DMODE=package|subdirectory -DSOURCE=<checkout> -DSDK=<installed SDK> -DWORK=<scratch>
#         -DTOOLCHAIN=<toolchain file> -DBUILD_TYPE=<type> -DCHECKED=ON|OFF -DOBJCOPY=<objcopy>
#         -DEMULATOR=<the test emulator, a list> -P check.cmake
# package: find_package(zpk_banner) with CMAKE_PREFIX_PATH naming the SDK;
# subdirectory: add_subdirectory of the checkout.
file(REMOVE_RECURSE ${WORK})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed:\n${output}")
  endif()
endfunction()

# The team's emblem, as picture files of its own.
set(emblem_colour 0x00C04080)
foreach(extension bmp ico)
  run(${CMAKE_COMMAND} -DOUTPUT=${WORK}/pictures/emblem.${extension} -DCOLOUR=${emblem_colour}
      -DBACKGROUND=0x00204020 -DOBJCOPY=${OBJCOPY} -P ${SOURCE}/cmake/qmx_resource_pictures.cmake)
endforeach()

set(options -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DHOST_MODE=${MODE}
            -DHOST_EMBLEM=${WORK}/pictures/emblem -DHOST_EMBLEM_COLOUR=${emblem_colour})
if(MODE STREQUAL "package")
  list(APPEND options -DCMAKE_PREFIX_PATH=${SDK})
else()
  list(APPEND options -DQMX_SOURCE_DIR=${SOURCE} -DQMX_CHECKED=${CHECKED})
endif()
run(${CMAKE_COMMAND} -S ${SOURCE}/tests/consumer -B ${WORK}/build ${options})
run(${CMAKE_COMMAND} --build ${WORK}/build -j 4)
run(${CMAKE_COMMAND} --install ${WORK}/build --prefix ${WORK}/run)

foreach(file host.exe zpk_banner.dll qmx_window.dll qmx_brill_res.dll zpk_brill_res.dll hb_res.dll)
  if(NOT EXISTS ${WORK}/run/${file})
    message(FATAL_ERROR "the host's installation lacks ${file}")
  endif()
endforeach()

# Wine's output goes to files, never through a pipe.
execute_process(COMMAND ${EMULATOR} ${WORK}/run/host.exe WORKING_DIRECTORY ${WORK}/run
                RESULT_VARIABLE result OUTPUT_FILE ${WORK}/host-output.txt ERROR_FILE ${WORK}/host-errors.txt)
file(READ ${WORK}/host-output.txt output)
file(READ ${WORK}/host-errors.txt errors)
message("${output}")
if(NOT result EQUAL 0 OR NOT output MATCHES "\n0 findings failed\n")
  message(FATAL_ERROR "the host failed (${result}):\n${output}${errors}")
endif()
