// For the tests only: qmxreg_sandboxed <sandbox path> [launcher options] <qmxreg arguments...>
// runs the qmxreg command inside the test's registry sandbox (see qmx_test_tool_launcher.h).
#include "qmx_test_tool_launcher.h"

#include "qmxreg_command.h"

int wmain(int argc, wchar_t** argv)
{
    return runToolSandboxed(argc, argv, runQmxReg);
}
