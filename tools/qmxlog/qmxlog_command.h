#pragma once

// The qmxlog command, on the registry of the calling process: the diagnostics switches
// under HKEY_LOCAL_MACHINE\SOFTWARE\Brisko\Logs and the log file they name.
//
//   qmxlog status                 every value of the Logs key with its meaning and default,
//                                 as the library reads it; missing ones say so
//   qmxlog on | off               "Logging" 1 or 0
//   qmxlog detail MASK|NAMES...   "LogDetail": a number (decimal or 0x hexadecimal, at most
//                                 16 bits) or names separated by commas or given one by
//                                 one, in any case: the record types as the log lines
//                                 print them (CRITICAL, EXCEPTION_BAD, ...) and the results
//                                 Error, Failed and Failed Logical Result, which keep of the
//                                 EXIT records only those that show that result
//   qmxlog file PATH              "TextOutput": a full path of at most 127 characters
//   qmxlog trace on | off         "DynamicLogging" 1 or 0, for programs started afterwards
//   qmxlog rotate SIZE_KIB COUNT  "MaxLogFileSize" and "MaxLogFileNum", for programs started
//                                 afterwards; a missing "DynamicLogging" is written as 0
//                                 (tracing off, as before), since the library reads the
//                                 limits only while it exists
//   qmxlog tail [-n N] [--follow] the last N lines (10 by default) of the log file, from its
//                                 rotated copies too when it holds fewer, in the console's
//                                 encoding; --follow then prints lines as they are appended,
//                                 follows the file when it is rotated, and stops on Ctrl+C
//   qmxlog /? | --help | --version
//
// Returns the exit code: 0 on success, 1 when the registry refused a change or there is no
// log to print, 2 for bad arguments, each failure after one line on standard error giving
// the reason.
int runQmxLog(int argc, const wchar_t* const* argv);
