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
