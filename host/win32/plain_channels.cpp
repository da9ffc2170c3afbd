/*
 * Routes an encoded call from the application to the handler registered for its channel and hands
 * the encoded answer back through a callback. send() is the C entry point: it recovers the
 * registry from the context pointer, and handleMessage() decodes, runs the handler and encodes.
 * handleOverlayCall() is such a handler's body, mapping method names to an Overlay.
 */
#include "plain_channels.h"

#include <cstdio>

namespace voxilo::plain {

// The table stores this object's address as its context, so the registry must stay in place and
// outlive the table's users.
HostChannels::HostChannels() : api_{sizeof(LingoraHostApi), this, &HostChannels::send} {}

void HostChannels::setHandler(const std::string& channel, Handler handler) {
    if (handler)
        handlers_[channel] = std::move(handler);
    else
        handlers_.erase(channel);
}

std::string HostChannels::handleMessage(const std::string& channel, const std::string& message) const {
    const auto it = handlers_.find(channel);
    // An empty string is also what encodeEnvelope() gives for "not implemented".
    if (it == handlers_.end()) return {};
    MethodCall call;
    std::string error;
    if (!decodeMethodCall(message, call, error)) {
        std::fprintf(stderr, "Unable to construct method call from message on channel %s\n", channel.c_str());
        std::fflush(stderr);
        return {};
    }
    const auto handler = it->second; // a handler may replace itself while it runs
    return encodeEnvelope(handler(call));
}

int HostChannels::send(void* context, const char* channel, const uint8_t* message, size_t size,
                       LingoraHostReply reply, void* replyContext) {
    const auto* self = static_cast<const HostChannels*>(context);
    // 0 means that reply was not called; once past the channel check it is called exactly once,
    // even for an undecodable message.
    if (!self || !channel || !reply || (!message && size != 0)) return 0;
    const std::string name(channel);
    if (!self->has(name)) return 0;
    const std::string answer =
        self->handleMessage(name, std::string(reinterpret_cast<const char*>(message), size));
    // The bytes belong to a local string, so the callback has to copy what it wants to keep.
    reply(replyContext, reinterpret_cast<const uint8_t*>(answer.data()), answer.size());
    return 1;
}

namespace {

std::string textOf(const Value& map, const std::string& key) {
    const Value* value = map.find(key);
    // A missing or non-string entry reads as empty, so a "floatingText" call with one text blanks
    // the other.
    return value && value->isString() ? value->text : std::string();
}

} // namespace

Envelope handleOverlayCall(Overlay& overlay, const MethodCall& call) {
    if (call.method == "startPip") {
        overlay.openOverlay();
        return Envelope::success(Value::boolean(true));
    }
    if (call.method == "closePip") {
        overlay.closeOverlay();
        return Envelope::success(Value::boolean(true));
    }
    if (call.method == "isPip") return Envelope::success(Value::boolean(overlay.isOverlayOpen()));
    if (call.method == "floatingText") {
        if (!call.arguments.isMap()) return Envelope::notImplemented();
        overlay.setOverlayTexts(textOf(call.arguments, "originalText"),
                                textOf(call.arguments, "translateText"));
        return Envelope::success(Value::boolean(true));
    }
    return Envelope::notImplemented();
}

} // namespace voxilo::plain
