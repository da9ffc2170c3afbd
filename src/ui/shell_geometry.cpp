/*
 * Computes where the help bubble and the floating button go, from rectangles and sizes alone.
 */
#include "shell_geometry.h"

#include <algorithm>

namespace lingora {

QPointF tooltipFirstPosition(const QRectF& icon) {
    return {icon.center().x() - TooltipRules::firstWidth / 2, icon.bottom() + TooltipRules::gap};
}

QPointF tooltipPosition(const QRectF& icon, const QSizeF& bubble, const QSizeF& window) {
    const qreal m = TooltipRules::margin;
    qreal x = icon.center().x() - bubble.width() / 2;
    // The left margin is applied last, so it wins when the bubble is too wide. In a 400-wide
    // window, a 100-wide bubble centred at 20 starts at 8, not -30.
    x = std::max(m, std::min(x, window.width() - m - bubble.width()));
    qreal y = icon.bottom() + TooltipRules::gap;
    if (y + bubble.height() > window.height() - m) y = icon.top() - TooltipRules::gap - bubble.height();
    y = std::max(y, m);
    return {x, y};
}

QPointF floatingButtonPosition(QPointF alignment, QPointF offset, const QSizeF& screen,
                               const QSizeF& button) {
    // For a 50-wide button on a 400-wide screen, alignment -1, 0 and 1 give 0, 175 and 350.
    const qreal x = (alignment.x() + 1) / 2 * (screen.width() - button.width());
    const qreal y = (alignment.y() + 1) / 2 * (screen.height() - button.height());
    return {x + offset.x(), y + offset.y()};
}

} // namespace lingora
