// The application's side of the platform's screen and system-audio capture: four calls on the
// method channel "screen_capture" and the captured data on the event channel "audio_stream"
// (PCM chunks after startRecording, screen images after startScreenRecording).
#pragma once

#include "event_bus.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QVariant>

#include <functional>

namespace lingora {

class ScreenCaptureService {
  public:
    static inline const QString methodChannel = QStringLiteral("screen_capture");
    static inline const QString eventChannel = QStringLiteral("audio_stream");

    // Each answers the platform's bool; a failure or an absent answer is logged and counts as false.
    QCoro::Task<bool> startRecording();
    QCoro::Task<bool> startScreenRecording();
    QCoro::Task<bool> stopRecording();
    QCoro::Task<bool> isRecording();

    // Every event of the data channel as bytes, until the subscription goes.
    [[nodiscard]] Subscription listen(std::function<void(const QByteArray&)> onData) const;

    // An event's value as bytes: a byte array as it is, a list of integers one byte each; anything
    // else is no data.
    static QByteArray toBytes(const QVariant& event);

  private:
    static QCoro::Task<bool> call(QString method, QString errorPrefix);
};

} // namespace lingora
