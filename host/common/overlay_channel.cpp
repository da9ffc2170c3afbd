/*
 * Translates the method name of a decoded call into one operation on the Overlay and wraps the
 * outcome in an envelope, keeping no state of its own.
 */
#include "overlay_channel.h"

namespace voxilo {

using lingora::plain::Envelope;
using lingora::plain::Value;

namespace {

// The string under `key` in a map argument; empty when absent or not a string.
std::string textOf(const Value& map, std::string_view key) {
    const Value* value = map.find(key);
    return value && value->isString() ? value->text : std::string();
}

} // namespace

Envelope handleOverlayCall(Overlay& overlay, const lingora::plain::MethodCall& call) {
    const std::string& method = call.method;
    if (method == "startPip") {
        if (!overlay.openOverlay())
            return Envelope::error("unavailable",
                                   "No window can be shown: the process has no GUI application");
        return Envelope::success(Value::boolean(true));
    }
    if (method == "closePip") {
        overlay.closeOverlay();
        return Envelope::success(Value::boolean(true));
    }
    if (method == "isPip") return Envelope::success(Value::boolean(overlay.isOverlayOpen()));
    if (method == "floatingText") {
        // Arguments that are not a map leave the texts untouched. Within a map, a missing key is
        // passed on as an empty text, so a call with only one of the keys blanks the other text.
        if (!call.arguments.isMap()) return Envelope::notImplemented();
        overlay.setOverlayTexts(textOf(call.arguments, "originalText"),
                                textOf(call.arguments, "translateText"));
        // Also true when the overlay was closed and took no texts.
        return Envelope::success(Value::boolean(true));
    }
    return Envelope::notImplemented();
}

} // namespace voxilo
