// For the tests only: qmxlog_sandboxed <sandbox path> [launcher options] <qmxlog arguments...>
// runs the qmxlog command inside the test's registry sandbox (see qmx_test_tool_launcher.h).
#include "qmx_test_tool_launcher.h"

#include "qmxlog_command.h"

int wmain(int argc, wchar_t** argv)
{
    return runToolSandboxed(argc, argv, runQmxLog);
}
