// Swipe actions of a list card: where the card may go while dragged and where it comes to rest.
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace lingora {

inline constexpr qreal swipeButtonWidth = 80;

// How far left a card with that many action buttons may go (a negative offset; 0 without buttons).
qreal swipeLimit(int buttonCount);
// The offset kept within [swipeLimit, 0].
qreal clampSwipeOffset(qreal offset, int buttonCount);
// Where a released card rests: fully open when dragged past half the limit, else closed.
qreal swipeRestingOffset(qreal offset, int buttonCount);

// One card's swipe: follows the finger while dragged, then jumps to its resting offset (the QML
// animates the jump).
class SwipeState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int buttonCount READ buttonCount WRITE setButtonCount NOTIFY buttonCountChanged)
    Q_PROPERTY(qreal offset READ offset NOTIFY offsetChanged)
    Q_PROPERTY(qreal restingOffset READ restingOffset NOTIFY restingOffsetChanged)
    Q_PROPERTY(bool opened READ opened NOTIFY restingOffsetChanged)
    Q_PROPERTY(bool dragging READ dragging NOTIFY draggingChanged)

  public:
    using QObject::QObject;

    int buttonCount() const { return buttonCount_; }
    void setButtonCount(int count);
    qreal offset() const { return offset_; }
    qreal restingOffset() const { return resting_; }
    bool opened() const { return resting_ < 0; }
    bool dragging() const { return dragging_; }

    // dx: the finger's horizontal movement since the press.
    Q_INVOKABLE void dragBy(qreal dx);
    Q_INVOKABLE void release();
    Q_INVOKABLE void close();

  signals:
    void buttonCountChanged();
    void offsetChanged();
    void restingOffsetChanged();
    void draggingChanged();

  private:
    void setOffset(qreal offset);
    void setResting(qreal resting);
    void setDragging(bool dragging);

    int buttonCount_ = 3;
    qreal offset_ = 0;
    qreal resting_ = 0;
    qreal dragStart_ = 0;
    bool dragging_ = false;
};

} // namespace lingora
