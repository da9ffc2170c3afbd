/*
 * Turns finger movement into a card's offset, with 0 as closed and negative values as open to the
 * left. While dragging, offset_ follows the finger and resting_ keeps its old value; release()
 * then picks a new resting_ and moves offset_ there.
 */
#include "swipe_rule.h"

#include <algorithm>

namespace lingora {

qreal swipeLimit(int buttonCount) {
    return -swipeButtonWidth * std::max(buttonCount, 0);
}

qreal clampSwipeOffset(qreal offset, int buttonCount) {
    return std::clamp(offset, swipeLimit(buttonCount), qreal(0));
}

qreal swipeRestingOffset(qreal offset, int buttonCount) {
    const qreal limit = swipeLimit(buttonCount);
    // With 3 buttons the limit is -240: a release at -121 opens to -240, one at exactly -120
    // closes.
    return clampSwipeOffset(offset, buttonCount) < limit / 2 ? limit : 0;
}

void SwipeState::setButtonCount(int count) {
    count = std::max(count, 0);
    if (count == buttonCount_) return;
    buttonCount_ = count;
    emit buttonCountChanged();
    setResting(clampSwipeOffset(resting_, count));
    setOffset(clampSwipeOffset(offset_, count));
}

void SwipeState::dragBy(qreal dx) {
    if (!dragging_) {
        // dx counts from the press, so the start is taken once per drag, from the resting place.
        dragStart_ = resting_;
        setDragging(true);
    }
    setOffset(clampSwipeOffset(dragStart_ + dx, buttonCount_));
}

void SwipeState::release() {
    if (!dragging_) return;
    setResting(swipeRestingOffset(offset_, buttonCount_));
    setDragging(false);
    setOffset(resting_);
}

void SwipeState::close() {
    setDragging(false);
    setResting(0);
    setOffset(0);
}

void SwipeState::setOffset(qreal offset) {
    if (qFuzzyCompare(offset + 1, offset_ + 1)) return;
    offset_ = offset;
    emit offsetChanged();
}

void SwipeState::setResting(qreal resting) {
    if (qFuzzyCompare(resting + 1, resting_ + 1)) return;
    resting_ = resting;
    emit restingOffsetChanged();
}

void SwipeState::setDragging(bool dragging) {
    if (dragging == dragging_) return;
    dragging_ = dragging;
    emit draggingChanged();
}

} // namespace lingora
