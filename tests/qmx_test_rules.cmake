# How a GoogleTest program's tests join CTest: each test case is run in a Wine process of
# its own, listed by running the program with --gtest_list_tests when CTest starts (through
# tools/wine-exec, which retries a listing whose start of Wine failed).
#
# A test passes only when GoogleTest reports it passed: a program that ends early, even
# with exit code 0 (as Wine ends one whose stack overflow it cannot dispatch), fails, and
# so does one whose crash filter reported an exception. The checked build also fails a
# test whose output carries a heap warning of Wine's (a double free, for example; an
# overrun past a block is not reported).
include(GoogleTest)

set(QMX_TEST_FAILURES "unhandled exception 0x")
if(QMX_CHECKED)
  set(QMX_TEST_FAILURES "${QMX_TEST_FAILURES}|warn:heap")
  set(QMX_TEST_ENVIRONMENT ENVIRONMENT "WINEDEBUG=warn+heap")
endif()

# qmx_discover_tests(<target> [ctest properties...])
function(qmx_discover_tests target)
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                       PROPERTIES PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] 1 test\\."
                                  FAIL_REGULAR_EXPRESSION "${QMX_TEST_FAILURES}" ${QMX_TEST_ENVIRONMENT} ${ARGN})
endfunction()
