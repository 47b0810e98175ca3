// qmxpolicy.exe: the common policy's settings from the command line (see qmxpolicy_command.h).
#include "qmxpolicy_command.h"

int wmain(int argc, wchar_t** argv)
{
    return runQmxPolicy(argc, argv);
}
