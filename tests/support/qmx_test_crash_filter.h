#pragma once

// Makes a crash end the process at once: an exception nobody handles prints its code and
// address to standard error and ends the process with the exception code as its exit
// code. Without it Wine starts its debugger and the process waits forever. Call it first
// thing in every test and helper program.
void installCrashFilter();
