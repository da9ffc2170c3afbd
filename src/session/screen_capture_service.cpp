/*
 * Wraps the platform's capture commands and its event stream. The commands share call, which turns
 * a channel error into a logged false, so a caller can't tell a refusal from a failure. listen
 * converts each event with toBytes before passing it on.
 */
#include "screen_capture_service.h"

#include "app_error.h"
#include "async.h"
#include "event_channel.h"
#include "logging.h"
#include "method_channel.h"

namespace lingora {

QCoro::Task<bool> ScreenCaptureService::call(QString method, QString errorPrefix) {
    auto invoke = settle(MethodChannel(methodChannel).invokeMethod(method));
    const auto out = co_await invoke;
    if (out.error) {
        qCWarning(lcSession).noquote() << errorPrefix + out.errorText();
        co_return false;
    }
    const QVariant& answer = *out.value;
    // Only a real boolean counts: an integer 1 would convert to true but is answered with false
    // here.
    co_return answer.typeId() == QMetaType::Bool&& answer.toBool();
}

QCoro::Task<bool> ScreenCaptureService::startRecording() {
    return call(QStringLiteral("startRecording"), QStringLiteral("Start Recording Error: "));
}

QCoro::Task<bool> ScreenCaptureService::startScreenRecording() {
    return call(QStringLiteral("startScreenRecording"), QStringLiteral("Start Recording Error: "));
}

QCoro::Task<bool> ScreenCaptureService::stopRecording() {
    return call(QStringLiteral("stopRecording"), QStringLiteral("Stop Recording Error: "));
}

QCoro::Task<bool> ScreenCaptureService::isRecording() {
    return call(QStringLiteral("isRecording"), QStringLiteral("Is Recording Error: "));
}

QByteArray ScreenCaptureService::toBytes(const QVariant& event) {
    if (event.typeId() == QMetaType::QByteArray) return event.toByteArray();
    // An event that is neither bytes nor a list gives an empty array, which listen still delivers,
    // so receivers must expect one. List values keep their low eight bits: 255 stays 255, 256
    // becomes 0.
    if (!event.canConvert<QVariantList>() || event.typeId() == QMetaType::QString) return {};
    const QVariantList values = event.toList();
    QByteArray bytes;
    bytes.reserve(values.size());
    for (const QVariant& v : values)
        bytes.append(char(quint8(v.toInt())));
    return bytes;
}

Subscription ScreenCaptureService::listen(std::function<void(const QByteArray&)> onData) const {
    return EventChannel(eventChannel).listen([onData = std::move(onData)](const QVariant& event) {
        onData(toBytes(event));
    });
}

} // namespace lingora
