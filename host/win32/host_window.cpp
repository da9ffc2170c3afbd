#include "host_window.h"

#include "floating_subtitle_window.h"

#include <shellapi.h>

#include <cstdio>

namespace voxilo {

namespace {

// Posted by the view when it is ready for its first frame: shows the window and starts the application.
constexpr UINT firstFrameMessage = WM_APP + 1;
constexpr wchar_t viewClassName[] = L"VoxiloView";

using PlainEntry = int (*)(int, char**);
using HostEntry = int (*)(int, char**, const LingoraHostApi*);

} // namespace

// The application library and its view window, a child of the main window that the application draws
// into (the host paints it white until then).
class ApplicationView {
  public:
    static std::unique_ptr<ApplicationView> create(HWND parent, int width, int height,
                                                   const HostProject& project) {
        const HMODULE library = LoadLibraryW(project.applicationPath.c_str());
        if (!library) return nullptr;
        auto view = std::unique_ptr<ApplicationView>(new ApplicationView(library));
        view->hostEntry_ = reinterpret_cast<HostEntry>(
            reinterpret_cast<void*>(GetProcAddress(library, "lingora_app_main_with_host")));
        view->plainEntry_ = reinterpret_cast<PlainEntry>(
            reinterpret_cast<void*>(GetProcAddress(library, "lingora_app_main")));
        if (!view->hostEntry_ && !view->plainEntry_) return nullptr;

        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        wc.lpszClassName = viewClassName;
        RegisterClassW(&wc); // once per process; a repeated registration fails harmlessly
        view->window_ = CreateWindowExW(0, viewClassName, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0,
                                        width, height, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
        if (!view->window_) return nullptr;
        return view;
    }

    ~ApplicationView() {
        if (window_ && IsWindow(window_)) DestroyWindow(window_);
        // The library stays loaded until the process ends: the application may leave threads or
        // handlers behind that still point into it.
    }

    HWND window() const { return window_; }

    int run(const std::vector<std::string>& arguments, const LingoraHostApi* api) {
        std::vector<std::string> copy = arguments;
        std::vector<char*> argv;
        static char program[] = "Voxilo";
        argv.push_back(program);
        for (auto& a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const int argc = int(argv.size()) - 1;
        return hostEntry_ ? hostEntry_(argc, argv.data(), api) : plainEntry_(argc, argv.data());
    }

  private:
    explicit ApplicationView(HMODULE library) : library_(library) {}

    HMODULE library_;
    HWND window_ = nullptr;
    HostEntry hostEntry_ = nullptr;
    PlainEntry plainEntry_ = nullptr;
};

HostProject::HostProject(const std::wstring& dataFolder)
    : assetsPath(dataFolder + L"\\assets"), icuDataPath(dataFolder + L"\\icudtl.dat"),
      applicationPath(dataFolder + L"\\app.so") {}

std::vector<std::string> commandLineArguments(const wchar_t* commandLine) {
    std::vector<std::string> out;
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(commandLine, &count);
    if (!argv) return out;
    for (int i = 1; i < count; ++i) {
        const int length = int(wcslen(argv[i]));
        std::string utf8;
        const int n = length == 0 ? 0
                                  : WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, argv[i], length,
                                                        nullptr, 0, nullptr, nullptr);
        if (n > 0) {
            utf8.resize(size_t(n));
            WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, argv[i], length, utf8.data(), n, nullptr,
                                nullptr);
        }
        out.push_back(std::move(utf8));
    }
    LocalFree(argv);
    return out;
}

HostWindow::HostWindow(HostProject project, HostChannels& channels)
    : project_(std::move(project)), channels_(channels) {}

HostWindow::~HostWindow() {
    view_.reset();
}

namespace {

// The main window opens centred in the work area of the monitor that holds the mouse cursor; its
// origin only chose the monitor whose DPI scaled its size.
void centreOnCursorMonitor(HWND window) {
    POINT cursor{};
    GetCursorPos(&cursor);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!GetMonitorInfoW(MonitorFromPoint(cursor, MONITOR_DEFAULTTONEAREST), &monitor)) return;
    RECT frame;
    GetWindowRect(window, &frame);
    const RECT& work = monitor.rcWork;
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    SetWindowPos(window, nullptr, work.left + (work.right - work.left - width) / 2,
                 work.top + (work.bottom - work.top - height) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

} // namespace

bool HostWindow::onCreated() {
    if (!Win32Window::onCreated()) return false;
    // The window draws no background of its own and leaves its view's area alone.
    SetWindowLongPtrW(handle(), GWL_STYLE, GetWindowLongPtrW(handle(), GWL_STYLE) | WS_CLIPCHILDREN);
    centreOnCursorMonitor(handle());
    RECT frame;
    GetClientRect(handle(), &frame);
    view_ = ApplicationView::create(handle(), frame.right - frame.left, frame.bottom - frame.top, project_);
    if (!view_) {
        std::fprintf(stderr, "Failed to create view controller.\n");
        std::fflush(stderr);
        return false;
    }
    embedContent(view_->window());
    channels_.setHandler(overlayChannelName, [](const lingora::plain::MethodCall& call) {
        return handleOverlayCall(FloatingSubtitleWindow::instance(), call);
    });
    PostMessageW(handle(), firstFrameMessage, 0, 0);
    RedrawWindow(view_->window(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    return true;
}

void HostWindow::onDestroyed() {
    view_.reset();
}

void HostWindow::runApplication() {
    const HWND window = handle();
    applicationResult_ = view_ ? view_->run(project_.entryArguments, channels_.api()) : 1;
    // The application has ended: so does its window, and with it the message loop.
    if (window && IsWindow(window)) DestroyWindow(window);
}

LRESULT HostWindow::handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == firstFrameMessage) {
        show();
        runApplication();
        return 0;
    }
    return Win32Window::handleMessage(window, message, wparam, lparam);
}

} // namespace voxilo
