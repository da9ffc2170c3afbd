// What a session talks to outside itself; production() is the real product, tests put fakes in.
// Every session screen builds its pieces (capture, transcript, persistence, supervision) from one.
#pragma once

#include "audio_recorder.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace lingora {

class AudioStreamingClient;
struct AppGlobal;

struct TranscribeEnvironment {
    std::function<std::shared_ptr<AudioStreamingClient>()> makeClient;
    std::function<std::unique_ptr<AudioRecorder>()> makeRecorder;
    // The session heartbeat; yields the result code.
    std::function<QCoro::Task<int>(bool translate)> heartbeat;
    // (text, source code, target code, end) → translation; nothing for no text.
    std::function<QCoro::Task<std::optional<QString>>(QString, QString, QString, int)> translate;
    // Leaves the session's screen.
    std::function<void()> leave;
    // The settings as they are now (read at each use: a change in the settings page applies to a
    // running session).
    std::function<const AppGlobal&()> settings;

    static TranscribeEnvironment production();
};

} // namespace lingora
