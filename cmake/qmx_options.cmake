# Settings shared by every target of the project. They apply to the project's own folders
# only: a host that adds the project with add_subdirectory keeps its own settings.

# The project's own code is written for the wide-character Windows API. The public
# headers do not need these definitions, so they are not passed on to hosts.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)

# Our own code builds without warnings.
function(qmx_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# Programs and DLLs need nothing at run time beyond Windows' own DLLs.
function(qmx_static_runtime target)
  target_link_options(${target} PRIVATE -static)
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
