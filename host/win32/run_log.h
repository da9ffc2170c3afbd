// The host's run and crash log: logs\crash_log.txt under the working directory, one time-stamped line
// per event, appended and never truncated.
#pragma once

#include <windows.h>

namespace voxilo {

// Appends "[<ctime stamp>] <message>"; failures are printed to standard output and otherwise ignored.
void appendRunLog(const char* message);

// The process's top-level exception filter: logs the code and the address and lets the process end
// without the system's error dialog.
LONG WINAPI unhandledExceptionFilter(EXCEPTION_POINTERS* info);

} // namespace voxilo
