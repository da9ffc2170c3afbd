/*
 * Turns the two platform channels into a signal, a subscription and awaitable answers. Events pass
 * through eventBytes on their way to the audioStream signal and to a listen callback, so both get
 * the same bytes for the same event. The bool calls share one helper that turns a failure into
 * false; lastError has its own path because it answers text.
 */
#include "screen_capture_service.h"

#include "async.h"
#include "event_channel.h"
#include "logging.h"
#include "method_channel.h"

namespace lingora {

ScreenCaptureService::ScreenCaptureService(QObject* parent) : QObject(parent) {
    // Keeping the subscription as a member ties the captured this to the object's own life.
    events_ = EventChannel(eventChannel).listen([this](const QVariant& event) {
        emit audioStream(eventBytes(event));
    });
}

Subscription ScreenCaptureService::listen(std::function<void(const QByteArray&)> onData) const {
    return EventChannel(eventChannel).listen([onData = std::move(onData)](const QVariant& event) {
        onData(eventBytes(event));
    });
}

QByteArray ScreenCaptureService::eventBytes(const QVariant& event) {
    if (event.typeId() == QMetaType::QByteArray) return event.toByteArray();
    if (event.typeId() != QMetaType::QVariantList) return {};
    const QVariantList list = event.toList();
    QByteArray bytes;
    bytes.reserve(list.size());
    // toInt gives 0 for an element that is no number, and quint8 keeps the low eight bits: 255
    // becomes FF, -1 also FF, 256 becomes 00.
    for (const QVariant& v : list)
        bytes.append(char(quint8(v.toInt())));
    return bytes;
}

QCoro::Task<bool> ScreenCaptureService::call(QString method, QString logPrefix) {
    auto invoke = settle(MethodChannel(methodChannel).invokeMethod(method));
    const auto out = co_await invoke;
    if (out.error) {
        qCWarning(lcSession).noquote() << logPrefix + out.errorText();
        co_return false;
    }
    // toBool alone would also turn a nonzero number into true, so the type is checked first.
    co_return out.value->typeId() == QMetaType::Bool&& out.value->toBool();
}

QCoro::Task<bool> ScreenCaptureService::startRecording() {
    return call(startRecordingMethod, QStringLiteral("Start Recording Error: "));
}

QCoro::Task<bool> ScreenCaptureService::startScreenRecording() {
    return call(startScreenRecordingMethod, QStringLiteral("Start Recording Error: "));
}

QCoro::Task<bool> ScreenCaptureService::stopRecording() {
    return call(stopRecordingMethod, QStringLiteral("Stop Recording Error: "));
}

QCoro::Task<bool> ScreenCaptureService::isRecording() {
    return call(isRecordingMethod, QStringLiteral("Is Recording Error: "));
}

QCoro::Task<QString> ScreenCaptureService::lastError() {
    auto invoke = settle(MethodChannel(methodChannel).invokeMethod(lastErrorMethod));
    const auto out = co_await invoke;
    if (out.error) {
        qCWarning(lcSession).noquote() << "Capture Error: " + out.errorText();
        co_return QString();
    }
    co_return out.value->toString();
}

} // namespace lingora
