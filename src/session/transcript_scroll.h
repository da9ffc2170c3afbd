// How a session's transcript list follows its newest text: it scrolls to the end (at most once per
// throttle interval) while the user has left it at the bottom, stops following when the user
// scrolls away, and offers the "到底部" chip while the list is away from the bottom.
#pragma once

#include "throttler.h"

#include <QObject>

namespace lingora {

class TranscriptScroll : public QObject {
    Q_OBJECT

  public:
    static constexpr qint64 followIntervalMs = 2000;

    bool showToBottom() const { return showToBottom_; }
    bool autoScroll() const { return autoScroll_; }

    // Every position change of the list.
    void onScroll(double position, double maxExtent);
    // The user's drag starting and ending.
    void setUserScrolling(bool scrolling) { userScrolling_ = scrolling; }
    // force (the chip): scrolls even when the list does not follow.
    void scrollToBottom(bool force);
    // New text arrived: scroll to it, throttled.
    void follow();
    void cancel() { throttler_.cancel(); }

  signals:
    void showToBottomChanged();
    // The list should scroll to its end (force: also when automatic scrolling is off).
    void scrollToBottomRequested(bool force);

  private:
    Throttler2 throttler_{followIntervalMs};
    bool autoScroll_ = true;
    bool showToBottom_ = false;
    bool userScrolling_ = false;
};

} // namespace lingora
