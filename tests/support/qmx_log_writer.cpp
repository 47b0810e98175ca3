// Writes log records from a process of its own:
//   qmx_log_writer <sandbox path> <count> <message>
// adopts the test's registry sandbox, then writes <count> exception records.
#include "qmx_test_crash_filter.h"
#include "qmx_test_registry_sandbox.h"

#include "qmx_log_exception.h"

#include <cwchar>
#include <cstdlib>

int wmain(int argc, wchar_t** argv)
{
    installCrashFilter();
    if (argc != 4 || !CTestRegistrySandbox::adopt(argv[1]))
    {
        return 2;
    }
    const long lCount = wcstol(argv[2], nullptr, 10);
    for (long i = 0; i < lCount; ++i)
    {
        CQMXLogException1(argv[3], L"qmx_log_writer.cpp", static_cast<unsigned long>(i + 1));
    }
    return 0;
}
