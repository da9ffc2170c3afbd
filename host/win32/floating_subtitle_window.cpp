/*
 * Shows the subtitle window and runs its whole life on one thread: openOverlay() creates it,
 * handleMessage() reacts to the mouse and to painting, and WM_DESTROY releases the fonts and
 * clears window_. That handle doubles as the open flag, so closing by the glyph and closing by
 * closeOverlay() end in the same state. The texts are not cleared on closing, and a reopened
 * window shows the last ones until new ones arrive.
 */
#include "floating_subtitle_window.h"

#include "subtitle_geometry.h"

#include <windowsx.h>

namespace voxilo {

namespace {

constexpr wchar_t className[] = L"FloatingSubtitle";

HFONT makeFont(int height) {
    // A positive height asks for the cell height, the measure that tmHeight reports in paint(),
    // rather than the height of the characters alone.
    return CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, FF_SWISS, L"\u5FAE\u8F6F\u96C5\u9ED1");
}

// The height `text` takes word-wrapped at `width` with the font selected into `dc`.
int wrappedHeight(HDC dc, const std::wstring& text, int width) {
    if (text.empty()) return 0;
    RECT r{0, 0, width, 0};
    // DT_CALCRECT draws nothing; it extends the rectangle's bottom to fit the wrapped lines.
    DrawTextW(dc, text.c_str(), int(text.size()), &r, DT_WORDBREAK | DT_CALCRECT);
    return r.bottom - r.top;
}

LRESULT edgeHit(SubtitleEdge edge) {
    // A border code makes DefWindowProcW start a resize, while HTCLIENT lets the press arrive as
    // WM_LBUTTONDOWN, where closing and dragging are handled.
    switch (edge) {
    case SubtitleEdge::TopLeft:
        return HTTOPLEFT;
    case SubtitleEdge::BottomLeft:
        return HTBOTTOMLEFT;
    case SubtitleEdge::Left:
        return HTLEFT;
    case SubtitleEdge::TopRight:
        return HTTOPRIGHT;
    case SubtitleEdge::BottomRight:
        return HTBOTTOMRIGHT;
    case SubtitleEdge::Right:
        return HTRIGHT;
    case SubtitleEdge::Top:
        return HTTOP;
    case SubtitleEdge::Bottom:
        return HTBOTTOM;
    case SubtitleEdge::Client:
        break;
    }
    return HTCLIENT;
}

} // namespace

std::wstring wideFromUtf8(const std::string& text) {
    if (text.empty()) return {};
    // The first call only measures. The explicit length leaves the terminating NUL out of the
    // count, so the string gets no stray zero at its end.
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n);
    return out;
}

FloatingSubtitleWindow& FloatingSubtitleWindow::instance() {
    static FloatingSubtitleWindow window;
    return window;
}

bool FloatingSubtitleWindow::openOverlay() {
    if (window_) return true;
    const HINSTANCE module = GetModuleHandleW(nullptr);
    WNDCLASSW wc{};
    wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &FloatingSubtitleWindow::windowProc;
    wc.hInstance = module;
    wc.lpszClassName = className;
    RegisterClassW(&wc); // registered once per process; a repeated registration fails harmlessly
    // WM_CREATE runs inside this call, before window_ is set, which is why the message code works
    // with the handle passed to it.
    const HWND window =
        CreateWindowExW(WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, className, L"",
                        WS_POPUP | WS_THICKFRAME, 100, 100, 600, 400, nullptr, nullptr, module, nullptr);
    if (!window) return false;
    window_ = window;
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    return true;
}

void FloatingSubtitleWindow::closeOverlay() {
    if (!window_) return;
    SendMessageW(window_, WM_CLOSE, 0, 0);
    MSG msg;
    // WM_CLOSE normally destroys the window within SendMessageW, so window_ is already null here
    // and the loop is skipped. Otherwise messages are pumped until the window is gone.
    while (window_ && IsWindow(window_)) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got <= 0) {
            if (got == 0) PostQuitMessage(int(msg.wParam)); // the main loop still has to see it
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

void FloatingSubtitleWindow::setOverlayTexts(const std::string& original, const std::string& translation) {
    if (!window_) return;
    original_ = wideFromUtf8(original);
    translation_ = wideFromUtf8(translation);
    // No background erase is requested because paint() covers the whole client area.
    // UpdateWindow() then paints at once instead of waiting for the message loop.
    InvalidateRect(window_, nullptr, FALSE);
    UpdateWindow(window_);
}

// Windows calls this static function without an object, so messages go to the single instance;
// that relies on openOverlay() never creating a second window.
LRESULT CALLBACK FloatingSubtitleWindow::windowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return instance().handleMessage(window, message, wparam, lparam);
}

LRESULT FloatingSubtitleWindow::handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_CREATE:
        smallFont_ = makeFont(18);
        largeFont_ = makeFont(28);
        // Replaces the creation style outright, which drops WS_THICKFRAME and its visible frame.
        SetWindowLongPtrW(window, GWL_STYLE, WS_POPUP | WS_VISIBLE);
        SetWindowLongPtrW(window, GWL_EXSTYLE, GetWindowLongPtrW(window, GWL_EXSTYLE) | WS_EX_LAYERED);
        // A layered window stays invisible until its attributes are set. An alpha of 200 out of
        // 255 is about 78 percent opaque.
        SetLayeredWindowAttributes(window, 0, 200, LWA_ALPHA);
        return 0;
    case WM_PAINT:
        paint(window);
        return 0;
    case WM_NCHITTEST: {
        const LRESULT hit = DefWindowProcW(window, message, wparam, lparam);
        if (hit != HTCLIENT) return hit;
        // The position comes in screen coordinates and can be negative on a monitor left of the
        // primary one, hence the signed macros and the conversion before the edge test.
        POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
        ScreenToClient(window, &p);
        RECT client;
        GetClientRect(window, &client);
        return edgeHit(subtitleEdgeAt(p.x, p.y, client.right, client.bottom));
    }
    case WM_LBUTTONDOWN: {
        const int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
        RECT client;
        GetClientRect(window, &client);
        if (subtitleCloseHit(x, y, client.right)) {
            // Posted rather than sent, so the window is destroyed after this handler has returned.
            PostMessageW(window, WM_CLOSE, 0, 0);
        } else {
            grab_ = POINT{x, y};
            dragging_ = true;
            // Capture keeps the mouse messages coming when a fast drag leaves the window.
            SetCapture(window);
        }
        return 0;
    }
    case WM_MOUSEMOVE:
        if (dragging_) {
            POINT cursor;
            GetCursorPos(&cursor);
            // The client area starts at the window's own corner, so cursor minus grab point is the
            // new origin: grabbed at (30, 40) with the cursor at (530, 240), the window moves to
            // (500, 200).
            SetWindowPos(window, nullptr, cursor.x - grab_.x, cursor.y - grab_.y, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER);
        }
        return 0;
    case WM_LBUTTONUP:
        dragging_ = false;
        ReleaseCapture();
        return 0;
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        if (largeFont_) DeleteObject(largeFont_);
        if (smallFont_) DeleteObject(smallFont_);
        largeFont_ = smallFont_ = nullptr;
        dragging_ = false;
        window_ = nullptr;
        return 0;
    case WM_ERASEBKGND:
        // Claims the background as erased; otherwise it could flash before paint() copies its
        // finished picture.
        return 1;
    case WM_NCCALCSIZE:
        // Leaving the proposed rectangle unchanged makes the client area fill the whole window,
        // with no frame around it.
        if (wparam) return 0;
        break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

void FloatingSubtitleWindow::paint(HWND window) {
    PAINTSTRUCT ps;
    // BeginPaint() also validates the update region; without it WM_PAINT would keep coming back.
    const HDC dc = BeginPaint(window, &ps);
    RECT client;
    GetClientRect(window, &client);
    const int w = client.right, h = client.bottom;
    // Everything is drawn into an off-screen bitmap and copied in one step, so no half-drawn state
    // appears.
    const HDC memory = CreateCompatibleDC(dc);
    const HBITMAP bitmap = CreateCompatibleBitmap(dc, w, h);
    const HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
    const HGDIOBJ oldFont = SelectObject(memory, smallFont_);

    FillRect(memory, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    SetTextColor(memory, RGB(255, 255, 255));
    SetBkMode(memory, TRANSPARENT);

    const wchar_t title[] = L"Lingora";
    SIZE titleSize{};
    // The 7 here and in TextOutW is the title's length and has to change with it.
    GetTextExtentPoint32W(memory, title, 7, &titleSize);
    TextOutW(memory, w / 2 - titleSize.cx / 2 + 20, 5, title, 7);

    // Must come before the metrics and the wrapped heights, which are measured with whatever font
    // is selected.
    SelectObject(memory, largeFont_);
    TEXTMETRICW metrics{};
    GetTextMetricsW(memory, &metrics);
    const int lineStep = metrics.tmHeight + 4;
    const int half = h / 2;
    const int avail = subtitleAvail(half, lineStep);
    const int scrollO = subtitleScroll(wrappedHeight(memory, original_, w - 20), avail, lineStep);
    const int scrollT = subtitleScroll(wrappedHeight(memory, translation_, w - 20), avail, lineStep);

    HRGN upper = CreateRectRgn(0, 0, w, half);
    // SelectClipRgn() copies the region, so it can be deleted while the clip is still in force.
    SelectClipRgn(memory, upper);
    RECT upperText{10, 10 - scrollO, w - 10, half};
    DrawTextW(memory, original_.c_str(), int(original_.size()), &upperText, DT_WORDBREAK);
    DeleteObject(upper);

    HRGN lower = CreateRectRgn(0, half, w, h);
    // A scrolled translation starts above the middle; this clip keeps it from painting over the
    // original text.
    SelectClipRgn(memory, lower);
    RECT lowerText{10, half - scrollT, w - 10, h};
    DrawTextW(memory, translation_.c_str(), int(translation_.size()), &lowerText, DT_WORDBREAK);
    DeleteObject(lower);

    // Without this reset the close glyph, at y = 5, would fall outside the lower half's clip and
    // vanish.
    SelectClipRgn(memory, nullptr);
    closeBox_ = RECT{w - 25, 5, w - 5, 25};
    SelectObject(memory, smallFont_);
    TextOutW(memory, w - 20, 5, L"X", 1);

    BitBlt(dc, 0, 0, w, h, memory, 0, 0, SRCCOPY);
    // A bitmap cannot be deleted properly while selected, so the old objects go back first.
    SelectObject(memory, oldFont);
    SelectObject(memory, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(memory);
    EndPaint(window, &ps);
}

} // namespace voxilo
