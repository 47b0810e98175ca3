#pragma once

// The qmxreg command, in the manner of reg.exe, on the registry of the calling process:
//
//   qmxreg export <ROOT\path> <file>   writes the key and everything below it to the file,
//                                      replacing the file
//   qmxreg import <file>               writes every key and value the file holds
//   qmxreg diff <file>                 lists what an import would add or change, one line
//                                      each, and writes nothing
//   qmxreg /? | --help                 prints the usage
//   qmxreg --version                   prints "qmxreg <version>" (qmx_version.h)
//
// ROOT is HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_CLASSES_ROOT, HKEY_USERS or
// HKEY_CURRENT_CONFIG, or HKLM, HKCU, HKCR, HKU, HKCC, in any case. Returns the exit code:
// 0 on success, 1 on failure after one line on standard error giving the reason.
int runQmxReg(int argc, const wchar_t* const* argv);
