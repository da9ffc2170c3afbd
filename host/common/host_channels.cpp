/*
 * Dispatches encoded method calls to handlers looked up by channel name. The application enters
 * through the send pointer in api_, with this registry as the context. send checks the raw
 * arguments, then handleMessage decodes the call, runs the handler and encodes the answer.
 */
#include "host_channels.h"

#include <cstdio>

namespace voxilo {

using lingora::plain::Envelope;

// The context is this object's own address, so a copied api_ would still reach the original
// registry.
HostChannels::HostChannels() : api_{sizeof(LingoraHostApi), this, &HostChannels::send} {}

void HostChannels::setHandler(const std::string& channel, Handler handler) {
    if (handler)
        handlers_[channel] = std::move(handler);
    else
        handlers_.erase(channel);
}

std::string HostChannels::handleMessage(const std::string& channel, std::string_view message) const {
    const auto it = handlers_.find(channel);
    if (it == handlers_.end()) return {};
    const auto call = lingora::plain::decodeMethodCall(message);
    if (!call) {
        std::fprintf(stderr, "Unable to construct method call from message on channel %s\n", channel.c_str());
        std::fflush(stderr);
        return {};
    }
    const auto handler = it->second; // a handler may replace itself while it runs
    const auto reply = lingora::plain::encodeEnvelope(handler(*call.value));
    if (reply) return *reply.value;
    // The handler answered with a value the codec cannot carry: tell the caller instead.
    return *lingora::plain::encodeEnvelope(
                Envelope::error("reply-error", "Cannot encode the reply: " + reply.error))
                .value;
}

int HostChannels::send(void* context, const char* channel, const uint8_t* message, size_t size,
                       LingoraHostReply reply, void* replyContext) {
    const auto* self = static_cast<const HostChannels*>(context);
    // A null message is accepted only with size 0. Returning 0 means that reply was not called.
    if (!self || !channel || !reply || (!message && size != 0)) return 0;
    const std::string name(channel);
    if (!self->has(name)) return 0;
    const std::string answer =
        self->handleMessage(name, std::string_view(reinterpret_cast<const char*>(message), size));
    // The bytes belong to the local answer and die when send returns, so the receiver must use or
    // copy them during this call.
    reply(replyContext, reinterpret_cast<const uint8_t*>(answer.data()), answer.size());
    return 1;
}

} // namespace voxilo
