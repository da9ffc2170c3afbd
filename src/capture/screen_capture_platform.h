// The platform side of the channels "screen_capture" and "audio_stream" on the desktop, served in
// the application's own process: system audio from the sound server's monitor of the default output,
// or the screen read about once a second. Only one capture runs at a time.
#pragma once

#include "audio_recorder.h"
#include "clock.h"
#include "screen_grabber.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QObject>
#include <QVariant>

#include <functional>
#include <memory>

namespace lingora {

class ScreenCapturePlatform : public QObject {
    Q_OBJECT

  public:
    static constexpr qint64 frameIntervalMs = 1000;

    using RecorderFactory = std::function<std::unique_ptr<AudioRecorder>()>;
    ScreenCapturePlatform(RecorderFactory makeRecorder, std::unique_ptr<ScreenGrabber> grabber);
    ~ScreenCapturePlatform() override;

    // One call of the method channel: "startRecording", "startScreenRecording", "stopRecording",
    // "isRecording" (bools) and "lastError" (the reason capture is not running, or ""). Unknown
    // methods throw PlatformException.
    QCoro::Task<QVariant> handle(QString method, QVariant arguments);

    bool recording() const { return mode_ != Mode::idle; }
    const QString& lastError() const { return lastError_; }

  private:
    enum class Mode { idle, audio, screen };

    QCoro::Task<bool> startAudio();
    bool startScreen();
    QCoro::Task<void> stop();
    void releaseRecorder();
    void scheduleFrame(qint64 delayMs);
    QCoro::Task<void> takeFrame(quint64 generation);
    void endWith(const QString& reason);

    RecorderFactory makeRecorder_;
    std::shared_ptr<ScreenGrabber> grabber_; // shared with a grab under way on a worker
    std::unique_ptr<AudioRecorder> recorder_;
    Mode mode_ = Mode::idle;
    // Each start has its own number: what an earlier capture still has under way is dropped.
    quint64 generation_ = 0;
    Clock::TimerId frameTimer_ = 0;
    bool grabbing_ = false;
    QImage previous_;
    QString lastError_;
};

// Serves "screen_capture" in this process with the desktop's real capture (the sound server and
// the X display); the platform object lives until Runtime::reset().
void installScreenCapturePlatform();

} // namespace lingora
