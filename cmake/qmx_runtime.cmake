# The toolchain's shared C++ runtime, which on x86 the window layer's DLL and every module
# that links it use (see qmx_runtime in qmx_options.cmake): exceptions cross from one
# module into another there only when both share one runtime. Installed with the packages.
#
#   qmx_import_runtime(<folder>)
# On x86, the imported target qmx::runtime, which links one imported DLL target for each
# runtime DLL in <folder> through the toolchain's import library, so that
# $<TARGET_RUNTIME_DLLS:program> names the runtime DLLs beside the project's own; on x64
# (runtime linked in) nothing.
include_guard(GLOBAL)

# The runtime DLLs, each with its import library in the toolchain.
set(QMX_RUNTIME_DLLS libgcc_s_dw2-1.dll libstdc++-6.dll libwinpthread-1.dll)
set(QMX_RUNTIME_IMPORTS libgcc_s.a libstdc++.dll.a libwinpthread.dll.a)

# qmx_toolchain_file(<variable> <file name>): the full path of a file of the compiler's own.
function(qmx_toolchain_file variable name)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${name} OUTPUT_VARIABLE path
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "the compiler ${CMAKE_CXX_COMPILER} has no ${name}")
  endif()
  set(${variable} ${path} PARENT_SCOPE)
endfunction()

function(qmx_import_runtime folder)
  if(NOT CMAKE_SIZEOF_VOID_P EQUAL 4 OR TARGET qmx::runtime)
    return()
  endif()
  add_library(qmx::runtime INTERFACE IMPORTED GLOBAL)
  foreach(dll import IN ZIP_LISTS QMX_RUNTIME_DLLS QMX_RUNTIME_IMPORTS)
    qmx_toolchain_file(import_library ${import})
    add_library(qmx::runtime::${dll} SHARED IMPORTED GLOBAL)
    set_target_properties(qmx::runtime::${dll} PROPERTIES IMPORTED_LOCATION ${folder}/${dll}
                                                         IMPORTED_IMPLIB ${import_library})
    target_link_libraries(qmx::runtime INTERFACE qmx::runtime::${dll})
  endforeach()
endfunction()
