/*
 * Routes a method call to whoever serves its channel. invokeMethod looks in the process-wide
 * handler table first and turns to the host program only when the channel has no entry there. For
 * the host, the call is encoded, sent with a heap-allocated context, and awaited through a promise
 * that receiveHostReply finishes; the decoded envelope then becomes a return value or a
 * PlatformException. A call that nobody serves ends in the same "No implementation found" error on
 * either route.
 */
#include "method_channel.h"

#include "host_api.h"
#include "method_codec.h"
#include "service_slot.h"

#include <QCoro/QCoroFuture>
#include <QPromise>

#include <map>
#include <memory>

namespace lingora {

namespace {

struct ChannelHandlers {
    std::map<QString, MethodChannel::Handler> table;
};

// The slot is static, so all MethodChannel objects share one table and a handler is found by
// channel name, not by object.
std::map<QString, MethodChannel::Handler>& handlers() {
    static ServiceSlot<ChannelHandlers> slot([] { return std::make_unique<ChannelHandlers>(); });
    return slot.get().table;
}

// Borrowed from the host, not copied; null means that there is no host to fall back on.
const LingoraHostApi* hostApi = nullptr;

QString noImplementation(const QString& method, const QString& channel) {
    return QStringLiteral("No implementation found for method %1 on channel %2").arg(method, channel);
}

// One call in flight to the host: the reply lands here, on the calling thread.
struct HostReply {
    QPromise<void> arrived;
    std::optional<QByteArray> bytes;
};

// The context is the heap-allocated shared_ptr made in sendToHost. Taking it into holder frees it
// on return, while the waiting coroutine keeps its own reference to the HostReply.
void receiveHostReply(void* context, const uint8_t* reply, size_t size) {
    std::unique_ptr<std::shared_ptr<HostReply>> holder(static_cast<std::shared_ptr<HostReply>*>(context));
    auto& pending = **holder;
    if (pending.bytes) return; // a second reply for the same call is ignored
    // Copies the bytes, which the host keeps valid only during this call, and stores them before
    // finishing the promise, because the waiter reads them as soon as it resumes.
    pending.bytes = QByteArray(reinterpret_cast<const char*>(reply), qsizetype(size));
    pending.arrived.finish();
}

// Sends the call over the host's channel; nullopt when the host has no handler for the channel.
std::optional<std::shared_ptr<HostReply>> sendToHost(const QString& channel, const QByteArray& message) {
    if (!hostApi || !hostApi->send) return std::nullopt;
    auto pending = std::make_shared<HostReply>();
    // Started before sending, since the host may reply inside send(); the future is then already
    // finished when invokeOnHost awaits it.
    pending->arrived.start();
    auto* context = new std::shared_ptr<HostReply>(pending);
    const QByteArray name = channel.toUtf8();
    if (!hostApi->send(hostApi->context, name.constData(),
                       reinterpret_cast<const uint8_t*>(message.constData()), size_t(message.size()),
                       &receiveHostReply, context)) {
        // A return of 0 promises that the reply function is not called, so nobody else would free
        // the context.
        delete context;
        return std::nullopt;
    }
    return pending;
}

// Takes its arguments by value, so the coroutine keeps them, and the pending reply, alive while it
// is suspended.
QCoro::Task<QVariant> invokeOnHost(std::shared_ptr<HostReply> pending, QString channel, QString method) {
    co_await qCoro(pending->arrived.future()).waitForFinished();
    if (!pending->bytes)
        throw PlatformException(
            QStringLiteral("channel-error"),
            QStringLiteral("The host dropped the call of %1 on channel %2").arg(method, channel));
    const auto envelope = MethodCodec::decodeEnvelope(*pending->bytes);
    if (!envelope)
        throw PlatformException(
            QStringLiteral("channel-error"),
            QStringLiteral("Invalid reply to %1 on channel %2: %3").arg(method, channel, envelope.error));
    switch (envelope.value->kind) {
    case MethodCodec::Envelope::Kind::Success:
        co_return envelope.value->result;
    case MethodCodec::Envelope::Kind::Error:
        throw PlatformException(envelope.value->errorCode, envelope.value->errorMessage);
    case MethodCodec::Envelope::Kind::NotImplemented:
        break;
    }
    throw PlatformException(QStringLiteral("channel-error"), noImplementation(method, channel));
}

} // namespace

void useHostChannels(const LingoraHostApi* api) {
    // A host built with a smaller struct would lack members that are read here, so its API is
    // ignored; a larger one is accepted.
    hostApi = api && api->structSize >= sizeof(LingoraHostApi) ? api : nullptr;
}

void MethodChannel::setHandler(const QString& channel, Handler handler) {
    if (handler)
        handlers()[channel] = std::move(handler);
    else
        handlers().erase(channel);
}

QCoro::Task<QVariant> MethodChannel::invokeMethod(QString method, QVariant arguments) const {
    const auto it = handlers().find(name_);
    if (it == handlers().end()) {
        // No handler in this process: the host program may serve the channel.
        if (!hostApi)
            throw PlatformException(QStringLiteral("channel-error"), noImplementation(method, name_));
        // Arguments that cannot be encoded throw here, before the host has seen anything of the
        // call.
        const auto message = MethodCodec::encodeMethodCall({method, arguments});
        if (!message)
            throw PlatformException(
                QStringLiteral("channel-error"),
                QStringLiteral("Cannot encode the arguments of %1: %2").arg(method, message.error));
        if (auto pending = sendToHost(name_, *message.value)) {
            auto call = invokeOnHost(std::move(*pending), name_, method);
            co_return co_await call;
        }
        throw PlatformException(QStringLiteral("channel-error"), noImplementation(method, name_));
    }
    auto handler = it->second; // a handler may replace itself while the call runs
    auto call = handler(method, arguments);
    co_return co_await call;
}

} // namespace lingora
