// A top-level Win32 window with virtual hooks: scaled to the monitor's DPI at creation, topmost, themed
// like the system, and able to host one child that fills its client area.
#pragma once

#include <windows.h>

#include <string>

namespace voxilo {

struct WindowPoint {
    int x = 0, y = 0;
};
struct WindowSize {
    unsigned width = 0, height = 0;
};

class Win32Window {
  public:
    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    bool create(const std::wstring& title, WindowPoint origin, WindowSize size);
    bool show();
    void destroy();
    void embedContent(HWND content);
    void setQuitOnClose(bool quit) { quitOnClose_ = quit; }
    HWND handle() const { return window_; }

  protected:
    virtual LRESULT handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    virtual bool onCreated() { return true; }
    virtual void onDestroyed() {}

    HWND content() const { return content_; }

  private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    HWND window_ = nullptr;
    HWND content_ = nullptr;
    bool quitOnClose_ = false;
};

// Dark caption when the user's apps use the dark theme.
void applySystemTheme(HWND window);

// The DPI of the monitor nearest `point`; 96 when the system cannot tell.
unsigned monitorDpi(POINT point);

} // namespace voxilo
