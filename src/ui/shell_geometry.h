// Placement rules of the help bubble and the floating button, kept apart from QML so they can be tested.
#pragma once

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

namespace lingora {

struct TooltipRules {
    static constexpr qreal firstWidth = 200;
    static constexpr qreal gap = 10;
    static constexpr qreal margin = 8;
};

// Before the bubble is measured: 200 wide, centred under the icon, 10 below it.
QPointF tooltipFirstPosition(const QRectF& icon);
// Once measured: centred on the icon but at least 8 inside both window edges; 10 below the icon,
// or 10 above it when it would end within 8 of the bottom; never higher than 8 from the top.
QPointF tooltipPosition(const QRectF& icon, const QSizeF& bubble, const QSizeF& window);

// The floating button at the aligned corner of the screen (x, y in -1..1 as in an alignment),
// moved by the offset.
QPointF floatingButtonPosition(QPointF alignment, QPointF offset, const QSizeF& screen, const QSizeF& button);

class Geometry : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
  public:
    Q_INVOKABLE QPointF tooltipFirst(const QRectF& icon) const { return tooltipFirstPosition(icon); }
    Q_INVOKABLE QPointF tooltip(const QRectF& icon, const QSizeF& bubble, const QSizeF& window) const {
        return tooltipPosition(icon, bubble, window);
    }
    Q_INVOKABLE QPointF floatingButton(const QPointF& alignment, const QPointF& offset, const QSizeF& screen,
                                       const QSizeF& button) const {
        return floatingButtonPosition(alignment, offset, screen, button);
    }
};

} // namespace lingora
