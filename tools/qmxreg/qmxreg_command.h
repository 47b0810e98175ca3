#pragma once

// The qmxreg command, in the manner of reg.exe, on the registry of the calling process:
//
//   qmxreg export <ROOT[\path]> <file> writes the key and everything below it to the file,
//                                      replacing the file, and lists on standard error each
//                                      value or key the file cannot carry and leaves out
//   qmxreg import <file>               writes every key and value the file holds
//   qmxreg diff <file>                 lists what an import would add or change, one line
//                                      each, and writes nothing
//   qmxreg /? | --help | --version      prints the usage or the version
//
// ROOT is HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_CLASSES_ROOT, HKEY_USERS or
// HKEY_CURRENT_CONFIG, or HKLM, HKCU, HKCR, HKU, HKCC, in any case; without a path the
// whole root is exported. Missing folders of an export's file are created. An existing
// file is replaced only by an export that writes something. import and diff refuse a file
// that is not a registry text file (one of reg.exe among them) and one with parts that
// cannot be read, each of which is listed.
//
// Returns the exit code: 0 on success, 1 when refused or failed (an export that left
// something out too), 2 for bad arguments, each after one line on standard error giving
// the reason. diff, as diff does: 0 when the registry holds every key and value of the
// file, 1 when it does not, 2 on an error.
int runQmxReg(int argc, const wchar_t* const* argv);
