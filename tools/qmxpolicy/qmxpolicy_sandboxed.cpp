// For the tests only: qmxpolicy_sandboxed <sandbox path> [launcher options] <qmxpolicy arguments...>
// runs the qmxpolicy command inside the test's registry sandbox (see qmx_test_tool_launcher.h).
#include "qmx_test_tool_launcher.h"

#include "qmxpolicy_command.h"

int wmain(int argc, wchar_t** argv)
{
    return runToolSandboxed(argc, argv, runQmxPolicy);
}
