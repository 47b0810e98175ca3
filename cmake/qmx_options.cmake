# Settings shared by every target of the project. They apply to the project's own folders
# only: a host that adds the project with add_subdirectory keeps its own settings.

# The project's own code is written for the wide-character Windows API. The public
# headers do not need these definitions, so they are not passed on to hosts.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)

# The string search uses SSE2, which every x86 processor that runs Windows 8 or later has
# (x64 always has it). With SSE enabled, GCC realigns the stack where a function needs it.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  add_compile_options(-msse2)
endif()

# Our own code builds without warnings.
function(qmx_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# The C++ runtime of a program or DLL. On x64 it is linked into each (-static), which then
# needs nothing at run time beyond Windows' own DLLs. On x86 GCC unwinds exceptions with
# DWARF tables that each module registers with the unwinder of its own runtime, so an
# exception crosses from one module into another (the banner's constructor into its host,
# a host's message handler into the window layer) only where both share one runtime: a
# DLL named by qmx_share_runtime and every module that links it use the toolchain's
# shared runtime, and the others link it in as on x64.
function(qmx_runtime target)
  target_link_options(${target} PRIVATE $<$<NOT:$<BOOL:$<TARGET_PROPERTY:QMX_SHARED_RUNTIME>>>:-static>)
endfunction()

# qmx_share_runtime(<DLL target>): on x86, the DLL and whatever links it use the shared
# runtime, whose DLLs are copied beside the programs (in release builds with their symbol
# files split off, as the project's own binaries) and ship with the SDK.
include(${CMAKE_CURRENT_LIST_DIR}/qmx_runtime.cmake)
function(qmx_share_runtime target)
  if(NOT CMAKE_SIZEOF_VOID_P EQUAL 4)
    return()
  endif()
  set_target_properties(${target} PROPERTIES QMX_SHARED_RUNTIME ON INTERFACE_QMX_SHARED_RUNTIME ON
                                             COMPATIBLE_INTERFACE_BOOL QMX_SHARED_RUNTIME)
  set(shipped "")
  foreach(dll ${QMX_RUNTIME_DLLS})
    qmx_toolchain_file(source ${dll})
    set(copy ${QMX_RUNTIME_DIR}/${dll})
    if(QMX_SPLIT_SYMBOLS)
      add_custom_command(OUTPUT ${copy} ${copy}.debug
        COMMAND ${CMAKE_OBJCOPY} --only-keep-debug ${source} ${copy}.debug
        COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=${copy}.debug ${source} ${copy}
        DEPENDS ${source} VERBATIM)
      list(APPEND shipped ${copy} ${copy}.debug)
    else()
      add_custom_command(OUTPUT ${copy} COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy} DEPENDS ${source} VERBATIM)
      list(APPEND shipped ${copy})
    endif()
  endforeach()
  add_custom_target(${target}_runtime DEPENDS ${shipped})
  add_dependencies(${target} ${target}_runtime)
  qmx_import_runtime(${QMX_RUNTIME_DIR})
  target_link_libraries(${target} PUBLIC qmx::runtime)
  if(QMX_INSTALL)
    install(FILES ${shipped} DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endfunction()

# Programs and DLLs go to one folder, so the tests find their helper programs beside them:
# the host's own program folder when it names one.
if(CMAKE_RUNTIME_OUTPUT_DIRECTORY)
  set(QMX_RUNTIME_DIR ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
else()
  set(QMX_RUNTIME_DIR ${PROJECT_BINARY_DIR}/bin)
endif()
# The resource DLLs, which are MODULE libraries, go there too.
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${QMX_RUNTIME_DIR})

# The checked configuration: no optimisation, the stack protector and traps for undefined
# behaviour, for every target built with the project (GoogleTest included). A trapped
# fault raises an illegal-instruction exception; no runtime library is needed.
option(QMX_CHECKED "Build without optimisation, with stack protector and undefined-behaviour traps" OFF)
if(QMX_CHECKED)
  add_compile_options(-O0 -g -fstack-protector-strong -fsanitize=undefined
                      -fsanitize-undefined-trap-on-error)
  add_link_options(-fstack-protector-strong)
endif()
