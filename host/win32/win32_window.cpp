/*
 * Creates the native window, ties it to its C++ object and takes both apart in a fixed order.
 * create passes `this` to CreateWindowExW, windowProc stores it in the window's user data on
 * WM_NCCREATE, and later messages go from there to the virtual handleMessage. The objects share
 * one window class, registered by the first create and unregistered once no object is left. The
 * count and flag behind this are plain globals without a lock.
 */
#include "win32_window.h"

#include <dwmapi.h>

namespace voxilo {

namespace {

constexpr wchar_t windowClassName[] = L"VoxiloMainWindow";
constexpr int iconResource = 101;

// Counts living Win32Window objects, not native windows: an object whose window was closed still
// keeps the class registered.
int liveWindows = 0;
bool classRegistered = false;

// Lets the system scale the caption and borders of windows created before per-monitor V2 applied.
void enableNonClientDpiScaling(HWND window) {
    // Looked up at run time, so the host also starts where User32 lacks this function.
    const HMODULE user32 = LoadLibraryW(L"User32.dll");
    if (!user32) return;
    using Enable = BOOL(WINAPI*)(HWND);
    if (const auto enable = reinterpret_cast<Enable>(GetProcAddress(user32, "EnableNonClientDpiScaling")))
        enable(window);
    FreeLibrary(user32);
}

} // namespace

unsigned monitorDpi(POINT point) {
    const HMONITOR monitor = MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST);
    const HMODULE shcore = LoadLibraryW(L"Shcore.dll");
    // 96 DPI means a scale of 1; it stands if the library, the function or the query fails.
    unsigned dpi = 96;
    if (shcore) {
        using GetDpi = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
        if (const auto get = reinterpret_cast<GetDpi>(GetProcAddress(shcore, "GetDpiForMonitor"))) {
            UINT x = 0, y = 0;
            if (SUCCEEDED(get(monitor, 0 /* effective DPI */, &x, &y)) && x > 0) dpi = x;
        }
        FreeLibrary(shcore);
    }
    return dpi;
}

void applySystemTheme(HWND window) {
    DWORD light = 0;
    DWORD size = sizeof light;
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size) != ERROR_SUCCESS)
        return;
    const BOOL dark = light == 0 ? TRUE : FALSE;
    DwmSetWindowAttribute(window, 20 /* immersive dark mode */, &dark, sizeof dark);
}

Win32Window::Win32Window() {
    ++liveWindows;
}

Win32Window::~Win32Window() {
    // Counted down before destroy, so that the last object finds zero there and unregisters the
    // class. Derived parts are already gone here, so destroy reaches this class's own onDestroyed;
    // a subclass that needs its hook must call destroy in its own destructor.
    --liveWindows;
    destroy();
}

bool Win32Window::create(const std::wstring& title, WindowPoint origin, WindowSize size) {
    // Lets create be called again on the same object; onDestroyed therefore also runs before the
    // first window exists.
    destroy();
    if (!classRegistered) {
        WNDCLASSW wc{};
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hIcon = LoadIconW(wc.hInstance, MAKEINTRESOURCEW(iconResource));
        wc.lpszClassName = windowClassName;
        wc.lpfnWndProc = &Win32Window::windowProc;
        if (!RegisterClassW(&wc)) return false;
        classRegistered = true;
    }
    const unsigned dpi = monitorDpi(POINT{origin.x, origin.y});
    // At 144 DPI the scale is 1.5: an origin of 10 becomes 15 and a width of 1280 becomes 1920.
    // The monitor itself is picked by the unscaled origin.
    const double scale = dpi / 96.0;
    // WM_NCCREATE sets window_ during this call, so handleMessage can run before it returns.
    const HWND window = CreateWindowExW(
        0, windowClassName, title.c_str(), WS_OVERLAPPEDWINDOW, int(origin.x * scale), int(origin.y * scale),
        int(size.width * scale), int(size.height * scale), nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (!window) return false;
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    applySystemTheme(window);
    return onCreated();
}

bool Win32Window::show() {
    return ShowWindow(window_, SW_SHOWNORMAL) != 0;
}

void Win32Window::destroy() {
    onDestroyed();
    if (window_) {
        // With the handle and user data cleared first, the WM_DESTROY sent by DestroyWindow gets
        // default handling, so a close from code posts no quit message even when quitOnClose_ is
        // set.
        const HWND window = window_;
        window_ = nullptr;
        SetWindowLongPtrW(window, GWLP_USERDATA, 0); // no more messages reach this object
        DestroyWindow(window);
    }
    if (liveWindows == 0 && classRegistered) {
        UnregisterClassW(windowClassName, GetModuleHandleW(nullptr));
        classRegistered = false;
    }
}

void Win32Window::embedContent(HWND content) {
    content_ = content;
    SetParent(content, window_);
    RECT frame;
    GetClientRect(window_, &frame);
    MoveWindow(content, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
    SetFocus(content);
}

LRESULT CALLBACK Win32Window::windowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // Messages that arrive before this one find no user data and get default handling below.
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        auto* self = static_cast<Win32Window*>(create->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        enableNonClientDpiScaling(window);
        self->window_ = window;
        return DefWindowProcW(window, message, wparam, lparam);
    }
    if (auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
        return self->handleMessage(window, message, wparam, lparam);
    return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_DESTROY:
        // The window is already being destroyed, so the handle is cleared first: destroy then runs
        // the hook without calling DestroyWindow a second time.
        window_ = nullptr;
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        destroy();
        if (quitOnClose_) PostQuitMessage(0);
        return 0;
    case WM_DPICHANGED: {
        // The system's proposed rectangle already fits the new DPI; the WM_SIZE that follows a
        // changed size refits the content.
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SIZE:
        // Sizes also arrive during creation, before embedContent has set a child.
        if (content_) {
            RECT frame;
            GetClientRect(window, &frame);
            MoveWindow(content_, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
                       TRUE);
        }
        return 0;
    case WM_ACTIVATE:
        if (content_) SetFocus(content_);
        return 0;
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        applySystemTheme(window);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

} // namespace voxilo
