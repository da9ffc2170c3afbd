// The host's named method channels, shared by both hosts: handlers registered by name, reached by the
// application through the LingoraHostApi this registry hands it. Calls arrive encoded with the
// standard method codec and are answered with an encoded reply envelope, on the application's thread.
#pragma once

#include "host_api.h"
#include "plain_codec.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace voxilo {

class HostChannels {
  public:
    using Handler = std::function<lingora::plain::Envelope(const lingora::plain::MethodCall&)>;

    HostChannels();
    HostChannels(const HostChannels&) = delete;
    HostChannels& operator=(const HostChannels&) = delete;

    // Installs, replaces or (with an empty handler) removes the handler of a channel.
    void setHandler(const std::string& channel, Handler handler);
    bool has(const std::string& channel) const { return handlers_.count(channel) != 0; }

    // Decodes one call, runs the channel's handler and encodes its reply. A message that is not a
    // method call is reported on standard error and answered as not implemented (empty reply).
    std::string handleMessage(const std::string& channel, std::string_view message) const;

    // Valid for as long as this registry lives.
    const LingoraHostApi* api() const { return &api_; }

  private:
    static int send(void* context, const char* channel, const uint8_t* message, size_t size,
                    LingoraHostReply reply, void* replyContext);

    LingoraHostApi api_;
    std::map<std::string, Handler> handlers_;
};

} // namespace voxilo
