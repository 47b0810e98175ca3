# Settings shared by every target of the project.

# Our own code builds without warnings.
function(qmx_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# Programs and DLLs need nothing at run time beyond Windows' own DLLs.
function(qmx_static_runtime target)
  target_link_options(${target} PRIVATE -static)
endfunction()

# Programs go to one folder, so the tests find their helper programs beside them.
set(QMX_RUNTIME_DIR ${PROJECT_BINARY_DIR}/bin)

# The checked configuration: no optimisation, the stack protector and traps for undefined
# behaviour, for every target built with the project (GoogleTest included). A trapped
# fault raises an illegal-instruction exception; no runtime library is needed.
option(QMX_CHECKED "Build without optimisation, with stack protector and undefined-behaviour traps" OFF)
if(QMX_CHECKED)
  add_compile_options(-O0 -g -fstack-protector-strong -fsanitize=undefined
                      -fsanitize-undefined-trap-on-error)
  add_link_options(-fstack-protector-strong)
endif()
