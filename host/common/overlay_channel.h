// The overlay channel "com.qemtra.voxilo.floating": the host's floating subtitle window, driven by
// four methods. The window itself is the platform's; this is the channel's contract, shared by both
// hosts.
#pragma once

#include "plain_codec.h"

#include <string>

namespace voxilo {

inline constexpr const char* overlayChannelName = "com.qemtra.voxilo.floating";

// What the channel drives: at most one floating window, whose texts outlive it.
class Overlay {
  public:
    virtual ~Overlay() = default;
    // Shows the window unless it is open; false when no window can be shown at all.
    virtual bool openOverlay() = 0;
    virtual void closeOverlay() = 0;
    virtual bool isOverlayOpen() const = 0;
    // UTF-8 texts. Replaces and shows them while the window is open; drops them while it is closed.
    virtual void setOverlayTexts(const std::string& original, const std::string& translation) = 0;
};

// "startPip", "closePip", "isPip" and "floatingText"; anything else is not implemented.
lingora::plain::Envelope handleOverlayCall(Overlay& overlay, const lingora::plain::MethodCall& call);

} // namespace voxilo
