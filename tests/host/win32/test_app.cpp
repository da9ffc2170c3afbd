// A stand-in application for the Windows host, loaded by Voxilo.exe as data\app.so. It drives the
// overlay channel through the host's C API and writes what it saw to result.txt in the working
// directory; with the argument "crash" it faults instead, to exercise the host's exception filter.
#include "host_api.h"
#include "plain_codec.h"

#include <windows.h>

#include <cstdio>
#include <string>

using namespace lingora::plain;

namespace {

// Drives the overlay channel from inside the host and records each outcome as a labelled line of
// text. Calls go through sendRaw, which lends a local string to replyTo as its context and has
// describe turn the bytes into words, so a reply has to arrive before the host's send returns. The
// steps in the entry point depend on one another: the window that startPip opens is what the
// frame, hit and pixel checks examine, and closePip must come before the click scenario. This
// stream has to be open before the first call is sent.
FILE* out = nullptr;

// An empty reply replaces the placeholder text too; the codec encodes "not implemented" as zero
// bytes, so empty and missing replies must stay distinguishable.
void replyTo(void* context, const uint8_t* reply, size_t size) {
    *static_cast<std::string*>(context) = std::string(reinterpret_cast<const char*>(reply), size);
}

std::string describe(const std::string& reply) {
    const auto decoded = decodeEnvelope(reply);
    if (!decoded) return "undecodable reply: " + decoded.error;
    const Envelope& envelope = *decoded.value;
    switch (envelope.kind) {
    case Envelope::Kind::NotImplemented:
        return "not implemented";
    case Envelope::Kind::Error:
        return "error " + envelope.errorCode;
    // Success leaves the first switch so that the second one can describe the result; the other
    // two kinds have already returned.
    case Envelope::Kind::Success:
        break;
    }
    switch (envelope.result.type) {
    case Value::Type::True:
        return "success true";
    case Value::Type::False:
        return "success false";
    default:
        return "success of type " + std::to_string(int(envelope.result.type));
    }
}

void sendRaw(const LingoraHostApi* api, const char* label, const std::string& message) {
    // Stays in place if the host accepts the message without calling replyTo, and is then what
    // describe tries to decode.
    std::string reply = "(no reply)";
    const int sent =
        api->send(api->context, "com.qemtra.voxilo.floating",
                  reinterpret_cast<const uint8_t*>(message.data()), message.size(), &replyTo, &reply);
    std::fprintf(out, "%s: %s\n", label, sent ? describe(reply).c_str() : "no handler");
}

void call(const LingoraHostApi* api, const char* label, const std::string& method, Value arguments = {}) {
    // A value the encoder refuses has no bytes, so an empty message is sent in its place.
    sendRaw(api, label,
            encodeMethodCall(MethodCall{method, std::move(arguments)}).value.value_or(std::string()));
}

HWND overlayWindow() {
    return FindWindowW(L"FloatingSubtitle", nullptr);
}

// Dispatches this thread's messages until `done` holds; bounded.
template <typename Done> bool pumpUntil(Done done) {
    // At most 500 rounds with a 10 ms sleep, so a condition that is never met ends the wait after
    // roughly five seconds.
    for (int i = 0; i < 500 && !done(); ++i) {
        MSG msg;
        // The null window handle takes messages for every window of this thread, the overlay
        // included if this thread made it.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (!done()) Sleep(10);
    }
    return done();
}

} // namespace

extern "C" __declspec(dllexport) int lingora_app_main_with_host(int argc, char** argv,
                                                                const LingoraHostApi* api) {
    // Tested before the file is opened, so a crash run leaves an earlier result.txt as it was.
    if (argc > 1 && std::string(argv[1]) == "crash") {
        *static_cast<volatile int*>(nullptr) = 1;
        return 0;
    }
    out = std::fopen("result.txt", "w");
    if (!out) return 2;
    std::fprintf(out, "argc: %d\n", argc - 1);
    // Lengths show how arguments were converted: one "ü" counts 2 bytes in UTF-8 but 1 in a
    // single-byte code page.
    for (int i = 1; i < argc; ++i)
        std::fprintf(out, "argument %d: %zu bytes\n", i, std::string(argv[i]).size());

    const HWND main = FindWindowW(L"VoxiloMainWindow", L"Lingora");
    RECT mainFrame{};
    if (main) GetWindowRect(main, &mainFrame);
    const HMONITOR monitor = MonitorFromWindow(main, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info{};
    // GetMonitorInfoW fails unless the size is filled in first.
    info.cbSize = sizeof info;
    GetMonitorInfoW(monitor, &info);
    // Compares the centres of the frame and of the work area. Halving drops a fraction, hence the
    // tolerance of one pixel: a frame from 559 to 1360 in a work area from 0 to 1920 gives 959 -
    // 960 = -1.
    const int centreX = (mainFrame.left + mainFrame.right) / 2 - (info.rcWork.left + info.rcWork.right) / 2;
    std::fprintf(out, "main window size: %ld %ld\n", mainFrame.right - mainFrame.left,
                 mainFrame.bottom - mainFrame.top);
    std::fprintf(out, "main window centred: %s\n", centreX >= -1 && centreX <= 1 ? "yes" : "no");
    std::fprintf(out, "main window: %s%s\n", main && IsWindowVisible(main) ? "visible" : "hidden",
                 main && (GetWindowLongPtrW(main, GWL_EXSTYLE) & WS_EX_TOPMOST) ? " topmost" : "");

    // The program's resources: icon 101 and the product version.
    const HMODULE program = GetModuleHandleW(nullptr);
    // A null module name means the executable that started the process, so this looks in the host
    // and not in this library.
    std::fprintf(out, "icon 101: %s\n", LoadIconW(program, MAKEINTRESOURCEW(101)) ? "yes" : "no");
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(program, path, MAX_PATH);
    std::string version = "none";
    const DWORD infoSize = GetFileVersionInfoSizeW(path, nullptr);
    std::string versionInfo(infoSize, '\0');
    void* text = nullptr;
    UINT length = 0;
    if (infoSize && GetFileVersionInfoW(path, 0, infoSize, versionInfo.data()) &&
        VerQueryValueW(versionInfo.data(), L"\\StringFileInfo\\040904b0\\ProductVersion", &text, &length) &&
        length > 0) {
        const auto* wide = static_cast<const wchar_t*>(text);
        version.clear();
        // The reported length may include the terminating null, so the loop stops at whichever
        // comes first.
        for (UINT i = 0; i < length && wide[i]; ++i)
            version.push_back(char(wide[i]));
    }
    std::fprintf(out, "product version: %s\n", version.c_str());

    const Value texts =
        Value::map({{Value::string("originalText"), Value::string("Hello")},
                    {Value::string("translateText"), Value::string("\xE4\xBD\xA0\xE5\xA5\xBD")}});
    call(api, "isPip before", "isPip");
    call(api, "floatingText closed", "floatingText", texts);
    call(api, "startPip", "startPip");
    call(api, "startPip again", "startPip");
    int windows = 0;
    // Each search resumes behind the window found last; a second startPip that opened another
    // window would make the count 2.
    for (HWND w = nullptr; (w = FindWindowExW(nullptr, w, L"FloatingSubtitle", nullptr)) != nullptr;)
        ++windows;
    std::fprintf(out, "overlay windows: %d\n", windows);
    const HWND overlay = overlayWindow();
    RECT frame{};
    if (overlay) GetWindowRect(overlay, &frame);
    std::fprintf(out, "overlay frame: %ld %ld %ld %ld%s\n", frame.left, frame.top, frame.right - frame.left,
                 frame.bottom - frame.top,
                 overlay && (GetWindowLongPtrW(overlay, GWL_EXSTYLE) & WS_EX_TOPMOST) ? " topmost" : "");
    BYTE alpha = 0;
    DWORD layered = 0;
    if (overlay) GetLayeredWindowAttributes(overlay, nullptr, &alpha, &layered);
    std::fprintf(out, "overlay alpha: %d%s\n", alpha,
                 overlay && !(GetWindowLongPtrW(overlay, GWL_STYLE) & WS_THICKFRAME) ? " frameless" : "");
    if (overlay) {
        // On a monitor left of and above the primary one the edges still resize the window.
        SetWindowPos(overlay, nullptr, -700, -500, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        // Screen coordinates are negative here and travel as 16-bit halves: x = 2 becomes -698,
        // which a handler reading the half as unsigned would take for 64838.
        const auto hit = [overlay](int x, int y) {
            return SendMessageW(overlay, WM_NCHITTEST, 0, MAKELPARAM(-700 + x, -500 + y));
        };
        std::fprintf(out, "hit tests: %s %s %s %s\n", hit(2, 200) == HTLEFT ? "left" : "?",
                     hit(598, 398) == HTBOTTOMRIGHT ? "bottom-right" : "?",
                     hit(300, 2) == HTTOP ? "top" : "?", hit(300, 200) == HTCLIENT ? "client" : "?");
        // Back to positive coordinates before the pixels are read, since GetPixel yields no colour
        // outside the visible region.
        SetWindowPos(overlay, nullptr, 100, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    call(api, "isPip open", "isPip");
    call(api, "floatingText map", "floatingText", texts);
    // What the window shows: white text on black, the original in the upper half, the close glyph.
    if (overlay) {
        const auto whitePixels = [overlay](int left, int top, int right, int bottom) {
            const HDC dc = GetDC(overlay);
            int white = 0;
            for (int y = top; y < bottom; ++y)
                for (int x = left; x < right; ++x)
                    if (GetPixel(dc, x, y) == RGB(255, 255, 255)) ++white;
            ReleaseDC(overlay, dc);
            return white;
        };
        // The first three areas need at least one pure white pixel, the last must have none.
        std::fprintf(out, "painted: title %s, original %s, close glyph %s, black body %s\n",
                     whitePixels(250, 5, 400, 25) > 0 ? "yes" : "no",
                     whitePixels(10, 30, 200, 80) > 0 ? "yes" : "no",
                     whitePixels(575, 5, 595, 25) > 0 ? "yes" : "no",
                     whitePixels(300, 120, 590, 190) == 0 ? "yes" : "no");
    }
    call(api, "floatingText original only", "floatingText",
         Value::map({{Value::string("originalText"), Value::string("Only")}}));
    call(api, "floatingText string", "floatingText", Value::string("plain"));
    call(api, "unknown method", "startpip");
    // Announces a string of 32 bytes and then ends.
    sendRaw(api, "malformed", std::string("\x07\x20", 2));
    call(api, "closePip", "closePip");
    call(api, "isPip after close", "isPip");
    call(api, "closePip without window", "closePip");

    // The user closes the window with its close glyph.
    call(api, "startPip for click", "startPip");
    if (const HWND w = overlayWindow()) {
        RECT client;
        GetClientRect(w, &client);
        // With a client width of 600 this is (585, 15), the middle of the glyph area sampled
        // above. The message is posted, so it takes effect only once pumpUntil dispatches it.
        PostMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(client.right - 15, 15));
        pumpUntil([w] { return !IsWindow(w); });
    }
    call(api, "isPip after click", "isPip");

    std::fclose(out);
    return 0;
}
