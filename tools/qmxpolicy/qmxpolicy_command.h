#pragma once

// The qmxpolicy command, on the registry of the calling process: what the shared
// component's common policy delivers for each of its settings, and why.
//
//   qmxpolicy show [NAME|ID] [--json]   for every setting (or the one with that value name,
//                                       in any case, or identifier) the effective value and
//                                       the location that supplied it, or "configured
//                                       default"; every other location that holds a value,
//                                       in search order, as a value the winner shadows or as
//                                       a value the setting cannot read ("ignored: REG_SZ")
//   qmxpolicy set NAME VALUE --location LOCATION
//                                       writes the value through the setting, creating the
//                                       key; a DWORD is decimal or 0x hexadecimal
//   qmxpolicy unset NAME --location LOCATION
//                                       removes the value at the location (and its copy in
//                                       the 32-bit view, where the setting writes one)
//   qmxpolicy /? | --help | --version
//
// LOCATION is one of machine-policy, user-policy, machine-policy-user-defaults, machine,
// user, machine-user-defaults. Returns the exit code: 0 on success, 1 when the registry
// refused the operation, 2 for bad arguments, each failure after one line on standard
// error giving the reason.
int runQmxPolicy(int argc, const wchar_t* const* argv);
