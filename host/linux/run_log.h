// The host's run and crash log: one line per event in logs/crash_log.txt under the working
// directory, "[<time>] <message>", the time in the C library's ctime form without its line end.
#pragma once

#include <ctime>

namespace voxilo {

// Appends one line; failures of the log itself are printed to standard output and otherwise ignored.
void appendRunLog(const char* message);

// Writes `seconds` (already shifted to local time, as if it were UTC) in ctime's form, e.g.
// "Mon Dec 14 06:14:40 2026", NUL-terminated, into out (at least 32 bytes). Pure arithmetic, safe in
// a signal handler. Returns the length.
int formatCtime(long long seconds, char* out);

// Installs the fatal-signal handler (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL): it appends
// "Unhandled exception: signal = <name> (<number>), address = 0x<16 hex digits>" (plus the accessed
// address for SIGSEGV and SIGBUS) to the log and to standard output with async-signal-safe calls only,
// then lets the signal's default action end the process.
void installCrashHandler();

} // namespace voxilo
