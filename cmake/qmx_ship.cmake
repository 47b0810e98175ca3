# What every library, DLL and program the project ships gets:
#   qmx_ship(<target> [DESCRIPTION <text>] [EXPORT <export set>])
# - DLLs and programs: version information from the project's version (qmx_version.h),
#   with the description given;
# - in release builds (any build type but Debug): debug information, which DLLs and
#   programs keep in a symbol file of their own beside them, <file>.debug, named by the
#   binary's debug link (gdb finds it there); the binary itself is stripped of its debug
#   information and symbols;
# - when QMX_INSTALL is on: its place in the SDK (bin/ for DLLs and programs with their
#   symbol files, lib/ for libraries and import libraries, include/<target>/ for the
#   headers its PUBLIC_HEADER property lists), in the export set if one is given.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/qmx_version_info.cmake)

if(CMAKE_BUILD_TYPE AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(QMX_SPLIT_SYMBOLS ON)
else()
  set(QMX_SPLIT_SYMBOLS OFF)
endif()

function(qmx_ship target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DESCRIPTION;EXPORT" "")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "qmx_ship(${target}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  get_target_property(type ${target} TYPE)
  set(binary OFF)
  if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
    set(binary ON)
    qmx_add_version_info(${target} DESCRIPTION "${arg_DESCRIPTION}" COMPANY "Brisko" PRODUCT "zpk_banner"
                         VERSION ${qmx_VERSION})
  endif()

  if(QMX_SPLIT_SYMBOLS)
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:C,CXX>:-g>)
    if(binary)
      add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.debug
        COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=$<TARGET_FILE:${target}>.debug
                $<TARGET_FILE:${target}>
        VERBATIM)
    endif()
  endif()

  if(QMX_INSTALL)
    if(arg_EXPORT)
      set(export EXPORT ${arg_EXPORT})
    endif()
    install(TARGETS ${target} ${export}
            RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
            LIBRARY DESTINATION ${CMAKE_INSTALL_BINDIR}
            ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
            PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${target})
    if(binary AND QMX_SPLIT_SYMBOLS)
      install(FILES $<TARGET_FILE:${target}>.debug DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
  endif()
endfunction()
