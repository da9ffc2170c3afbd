// The Windows host's named method channels, without Qt: handlers registered by name and reached by
// the application through the LingoraHostApi this registry hands it; and the overlay channel's
// contract on top of it.
#pragma once

#include "host_api.h"
#include "plain_codec.h"

#include <functional>
#include <map>
#include <string>

namespace voxilo::plain {

inline constexpr const char* overlayChannelName = "com.qemtra.voxilo.floating";

class HostChannels {
  public:
    using Handler = std::function<Envelope(const MethodCall&)>;

    HostChannels();
    HostChannels(const HostChannels&) = delete;
    HostChannels& operator=(const HostChannels&) = delete;

    void setHandler(const std::string& channel, Handler handler);
    bool has(const std::string& channel) const { return handlers_.count(channel) != 0; }

    // Decodes one call, runs the channel's handler and encodes its reply. A message that is not a
    // method call is reported on standard error and answered as not implemented (empty reply).
    std::string handleMessage(const std::string& channel, const std::string& message) const;

    const LingoraHostApi* api() const { return &api_; }

  private:
    static int send(void* context, const char* channel, const uint8_t* message, size_t size,
                    LingoraHostReply reply, void* replyContext);

    LingoraHostApi api_;
    std::map<std::string, Handler> handlers_;
};

// What the overlay channel drives: at most one floating window, whose texts outlive it.
class Overlay {
  public:
    virtual ~Overlay() = default;
    virtual void openOverlay() = 0;
    virtual void closeOverlay() = 0;
    virtual bool isOverlayOpen() const = 0;
    // UTF-8 texts; dropped while the window is closed.
    virtual void setOverlayTexts(const std::string& original, const std::string& translation) = 0;
};

// "startPip", "closePip", "isPip" and "floatingText"; anything else is not implemented.
Envelope handleOverlayCall(Overlay& overlay, const MethodCall& call);

} // namespace voxilo::plain
