// qmxreg.exe: the registry text file from the command line (see qmxreg_command.h).
#include "qmxreg_command.h"

int wmain(int argc, wchar_t** argv)
{
    return runQmxReg(argc, argv);
}
