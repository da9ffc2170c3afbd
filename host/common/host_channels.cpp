#include "host_channels.h"

#include <cstdio>

namespace voxilo {

using lingora::MethodCodec;

HostChannels::HostChannels() : api_{sizeof(LingoraHostApi), this, &HostChannels::send} {}

void HostChannels::setHandler(const std::string& channel, Handler handler) {
    if (handler)
        handlers_[channel] = std::move(handler);
    else
        handlers_.erase(channel);
}

QByteArray HostChannels::handleMessage(const std::string& channel, const QByteArray& message) const {
    const auto it = handlers_.find(channel);
    if (it == handlers_.end()) return {};
    const auto call = MethodCodec::decodeMethodCall(message);
    if (!call) {
        std::fprintf(stderr, "Unable to construct method call from message on channel %s\n", channel.c_str());
        return {};
    }
    const auto handler = it->second; // a handler may replace itself while it runs
    const auto reply = MethodCodec::encodeEnvelope(handler(*call.value));
    if (reply) return *reply.value;
    // The handler answered with a value the codec cannot carry: tell the caller instead.
    return *MethodCodec::encodeEnvelope(
                MethodCodec::Envelope::error(QStringLiteral("reply-error"),
                                             QStringLiteral("Cannot encode the reply: %1").arg(reply.error)))
                .value;
}

int HostChannels::send(void* context, const char* channel, const uint8_t* message, size_t size,
                       LingoraHostReply reply, void* replyContext) {
    const auto* self = static_cast<const HostChannels*>(context);
    if (!self || !channel || !reply || (!message && size != 0)) return 0;
    const std::string name(channel);
    if (!self->has(name)) return 0;
    const QByteArray answer = self->handleMessage(
        name, QByteArray::fromRawData(reinterpret_cast<const char*>(message), qsizetype(size)));
    reply(replyContext, reinterpret_cast<const uint8_t*>(answer.constData()), size_t(answer.size()));
    return 1;
}

} // namespace voxilo
