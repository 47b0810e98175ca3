# Builds the consumer project against the library: cmake -DMODE=subdirectory|package
# -DSOURCE=<library source> -DWORK=<scratch folder> -DTOOLCHAIN=<toolchain file> -P check.cmake
file(REMOVE_RECURSE ${WORK})
set(toolchain -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed:\n${output}")
  endif()
endfunction()

if(MODE STREQUAL "package")
  run(${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/library ${toolchain} -DBUILD_TESTING=OFF
      -DCMAKE_BUILD_TYPE=Release)
  run(${CMAKE_COMMAND} --build ${WORK}/library -j 4)
  run(${CMAKE_COMMAND} --install ${WORK}/library --prefix ${WORK}/prefix)
  foreach(installed include/qmx/qmx.h include/qmx/qmx_call_frame.h lib/libqmx.a lib/cmake/qmx/qmxConfig.cmake)
    if(NOT EXISTS ${WORK}/prefix/${installed})
      message(FATAL_ERROR "not installed: ${installed}")
    endif()
  endforeach()
  set(extra -Dqmx_DIR=${WORK}/prefix/lib/cmake/qmx)
endif()
run(${CMAKE_COMMAND} -S ${SOURCE}/tests/consumer -B ${WORK}/consumer ${toolchain}
    -DQMX_CONSUMER_MODE=${MODE} -DQMX_SOURCE_DIR=${SOURCE} ${extra})
run(${CMAKE_COMMAND} --build ${WORK}/consumer -j 4)
if(NOT EXISTS ${WORK}/consumer/qmx_consumer.exe)
  message(FATAL_ERROR "the consumer program was not built")
endif()
