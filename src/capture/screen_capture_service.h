// The application's side of the platform's screen and system-audio capture: a thin client of the
// method channel "screen_capture" and of the event channel "audio_stream" on which the capture
// delivers its data (16 kHz mono 16-bit PCM chunks after "startRecording", one encoded image (PNG)
// per changed screen after "startScreenRecording").
#pragma once

#include "event_bus.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>

namespace lingora {

class ScreenCaptureService : public QObject {
    Q_OBJECT

  public:
    static inline const QString methodChannel = QStringLiteral("screen_capture");
    static inline const QString eventChannel = QStringLiteral("audio_stream");

    // Method names of the channel. "lastError" answers why capture is not running (the reason a
    // start answered false, or why a running capture ended), empty when nothing is known.
    static inline const QString startRecordingMethod = QStringLiteral("startRecording");
    static inline const QString startScreenRecordingMethod = QStringLiteral("startScreenRecording");
    static inline const QString stopRecordingMethod = QStringLiteral("stopRecording");
    static inline const QString isRecordingMethod = QStringLiteral("isRecording");
    static inline const QString lastErrorMethod = QStringLiteral("lastError");

    // Listens to the event channel from the start: one stream for this service's whole life.
    explicit ScreenCaptureService(QObject* parent = nullptr);

    // Each answers the platform's bool (absent or not a bool: false). A failure of the call is
    // logged and answers false; none of them throws.
    QCoro::Task<bool> startRecording();
    QCoro::Task<bool> stopRecording();
    QCoro::Task<bool> isRecording();
    QCoro::Task<bool> startScreenRecording();
    // The platform's reason in the user's words (see lastErrorMethod); empty when it gives none or
    // the call fails. Never throws.
    QCoro::Task<QString> lastError();

    // An event's bytes: the platform sends a byte array, or a list of integers (0..255) as the
    // standard codec's untyped lists carry it; anything else is empty.
    static QByteArray eventBytes(const QVariant& event);

    // Every event of "audio_stream" as bytes, until the subscription goes (independent of this
    // object's own stream).
    [[nodiscard]] Subscription listen(std::function<void(const QByteArray&)> onData) const;

  signals:
    // Every event of "audio_stream", as bytes.
    void audioStream(const QByteArray& bytes);

  private:
    QCoro::Task<bool> call(QString method, QString logPrefix);

    Subscription events_;
};

} // namespace lingora
