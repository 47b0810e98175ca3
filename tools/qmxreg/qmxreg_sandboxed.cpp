// For the tests only: qmxreg_sandboxed <sandbox path> <qmxreg arguments...> runs the
// qmxreg command inside the test's registry sandbox, which the shipped tool knows nothing
// of. Exits with 2 when the sandbox cannot be adopted.
#include "qmx_test_crash_filter.h"
#include "qmx_test_registry_sandbox.h"

#include "qmxreg_command.h"

int wmain(int argc, wchar_t** argv)
{
    installCrashFilter();
    if (argc < 2 || !CTestRegistrySandbox::adopt(argv[1]))
    {
        return 2;
    }
    // The command sees its own name first, as the shipped tool does.
    argv[1] = argv[0];
    return runQmxReg(argc - 1, argv + 1);
}
