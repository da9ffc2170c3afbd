// Voxilo on Windows: installs the crash filter, attaches to the console it was started from, creates the
// main window that loads the application (data\app.so) and runs the message loop until it closes.
#include "host_window.h"
#include "run_log.h"

#include <io.h>
#include <objbase.h>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

void report(const std::string& message) {
    std::printf("%s\n", message.c_str());
    std::fflush(stdout);
    voxilo::appendRunLog(message.c_str());
}

// Standard output and error reach the console that started the program, or a new one under a debugger.
void attachConsole() {
    if (AttachConsole(ATTACH_PARENT_PROCESS)) return;
    if (!IsDebuggerPresent() || !AllocConsole()) return;
    FILE* unused = nullptr;
    if (_wfreopen_s(&unused, L"CONOUT$", L"w", stdout) != 0) _dup2(_fileno(stdout), 1);
    if (_wfreopen_s(&unused, L"CONOUT$", L"w", stderr) != 0) _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
}

} // namespace

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int) {
    SetUnhandledExceptionFilter(&voxilo::unhandledExceptionFilter);
    attachConsole();

    const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(hr)) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%X", unsigned(hr));
        report(std::string("CoInitializeEx failed: hr = ") + code);
        return 1;
    }

    voxilo::HostProject project(L"data");
    project.entryArguments = voxilo::commandLineArguments(GetCommandLineW());

    voxilo::HostChannels channels;
    voxilo::HostWindow window(project, channels);
    if (!window.create(L"Lingora", {10, 10}, {600, 800})) {
        report("Window creation failed: error = " + std::to_string(GetLastError()));
        CoUninitialize();
        return 1;
    }
    window.setQuitOnClose(true);

    int result = 0;
    MSG msg;
    for (;;) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) break;
        if (got == -1) {
            report("GetMessage failed: error = " + std::to_string(GetLastError()));
            result = 1;
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }

    CoUninitialize();
    report("Program exited normally");
    window.destroy();
    if (window.applicationResult() != 0) result = 1;
    return result;
}
