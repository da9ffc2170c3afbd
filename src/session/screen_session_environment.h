// What a screen session talks to besides the capture channels; production() is the real product,
// tests put fakes in.
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace lingora {

class AudioStreamingClient;
struct AppGlobal;

struct ScreenSessionEnvironment {
    // The voice line (the audio variant only).
    std::function<std::shared_ptr<AudioStreamingClient>()> makeClient;
    // The session heartbeat; yields the result code (not acted on here).
    std::function<QCoro::Task<int>(bool translate)> heartbeat;
    // (text, source code, target code, end) → translation; nothing for no text.
    std::function<QCoro::Task<std::optional<QString>>(QString, QString, QString, int)> translate;
    // (image bytes, mode title) → the text the OCR service read (the screen-text variant only).
    std::function<QCoro::Task<QString>(QByteArray, QString)> recognizeImage;
    // Whether a subtitle window is open, and opening one.
    std::function<bool()> subtitleOpen;
    std::function<void()> openSubtitles;
    // The clipboard's text now.
    std::function<QString()> clipboardText;
    // Leaves the session's screen.
    std::function<void()> leave;
    // The settings as they are now.
    std::function<const AppGlobal&()> settings;

    static ScreenSessionEnvironment production();
};

} // namespace lingora
