// qmxlog.exe: the diagnostics switches and the log file from the command line (see
// qmxlog_command.h).
#include "qmxlog_command.h"

int wmain(int argc, wchar_t** argv)
{
    return runQmxLog(argc, argv);
}
