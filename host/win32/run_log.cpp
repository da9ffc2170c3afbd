/*
 * Writes each log entry by opening the file, appending and closing it again, so an entry is handed
 * to the system before a dying process can lose it. The exception filter formats a single line,
 * prints it and sends it through the same append path.
 */
#include "run_log.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace voxilo {

void appendRunLog(const char* message) {
    // An existing folder is the normal case and stays silent; after another failure the open below
    // still decides whether anything can be logged.
    if (!CreateDirectoryW(L"logs", nullptr)) {
        const DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS)
            std::printf("Failed to create logs directory: error = %d\n", int(error));
    }
    FILE* file = _wfopen(L"logs\\crash_log.txt", L"a");
    if (!file) {
        std::printf("Failed to open log file\n");
        std::fflush(stdout);
        return;
    }
    const time_t now = time(nullptr);
    char stamp[32] = {};
    const char* text = ctime(&now);
    if (text) std::snprintf(stamp, sizeof stamp, "%s", text);
    const size_t length = std::strlen(stamp);
    // ctime ends its text with a newline; dropping it keeps stamp and message on one line. If
    // ctime returned null, the stamp stays empty and the entry starts with "[]".
    if (length > 0 && stamp[length - 1] == '\n') stamp[length - 1] = '\0';
    std::fprintf(file, "[%s] %s\n", stamp, message ? message : "");
    std::fclose(file);
    std::fflush(stdout);
}

LONG WINAPI unhandledExceptionFilter(EXCEPTION_POINTERS* info) {
    char code[16];
    char address[32];
    const EXCEPTION_RECORD* record = info ? info->ExceptionRecord : nullptr;
    std::snprintf(code, sizeof code, "0x%X", record ? unsigned(record->ExceptionCode) : 0u);
    // "0x" and the pointer's full width in upper-case hexadecimal, as the system's C library prints %p.
    std::snprintf(address, sizeof address, "0x%0*llX", int(sizeof(void*) * 2),
                  static_cast<unsigned long long>(
                      reinterpret_cast<uintptr_t>(record ? record->ExceptionAddress : nullptr)));
    const std::string message = std::string("Unhandled exception: code = ") + code + ", address = " + address;
    std::printf("%s\n", message.c_str());
    std::fflush(stdout);
    appendRunLog(message.c_str());
    return EXCEPTION_EXECUTE_HANDLER;
}

} // namespace voxilo
