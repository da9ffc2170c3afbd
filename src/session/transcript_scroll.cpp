/*
 * Turns list positions into two flags, one for the chip and one for following; between ratios 0.97
 * and 0.99 following keeps its state, so small movements near the end don't flip it.
 */
#include "transcript_scroll.h"

namespace lingora {

void TranscriptScroll::onScroll(double position, double maxExtent) {
    // A list too short to scroll counts as being at the end.
    const double ratio = maxExtent > 0 ? position / maxExtent : 1.0;
    // Both tests must hold: at 480 of 500 the list is away, but 4955 of 5000 (0.991) is not.
    const bool away = ratio < 0.99 && position < maxExtent - 10;
    if (away != showToBottom_) {
        showToBottom_ = away;
        if (!away || userScrolling_) emit showToBottomChanged();
    }
    if (ratio >= 0.99)
        autoScroll_ = true;
    else if (ratio < 0.97 && userScrolling_)
        autoScroll_ = false;
}

void TranscriptScroll::scrollToBottom(bool force) {
    if (!force && !autoScroll_) return;
    emit scrollToBottomRequested(force);
}

void TranscriptScroll::follow() {
    throttler_.run([this] { scrollToBottom(false); });
}

} // namespace lingora
