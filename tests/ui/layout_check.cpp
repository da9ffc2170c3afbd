/*
 * Walks the item tree of a window from its root and collects a line of text for what a user would
 * not see whole. The recursion hands the current clip down in scene coordinates, so an item is
 * judged by the part its ancestors let through, not by its full rectangle. Overlap between
 * siblings plays no part in it. The helpers for painting, visibility and scene rectangles do not
 * depend on the walk and can be called on their own.
 */
#include "layout_check.h"

#include <QColor>

#include <algorithm>

namespace lingora::test {

// Whether an item puts anything on the screen: a transparent rectangle without a border or an
// empty text does not.
bool paints(const QQuickItem* item) {
    if (!(item->flags() & QQuickItem::ItemHasContents) || item->width() <= 0 || item->height() <= 0)
        return false;
    if (item->inherits("QQuickRectangle")) {
        const auto* border = item->property("border").value<QObject*>();
        const bool bordered = border && border->property("width").toReal() > 0 &&
                              border->property("color").value<QColor>().alpha() > 0;
        return bordered || item->property("color").value<QColor>().alpha() > 0;
    }
    if (item->inherits("QQuickText")) return !item->property("text").toString().isEmpty();
    return true;
}

// Children in the order they are painted: by z, and in declaration order within one z.
QList<QQuickItem*> paintOrder(const QQuickItem* item) {
    auto children = item->childItems();
    std::stable_sort(children.begin(), children.end(), [](auto* a, auto* b) { return a->z() < b->z(); });
    return children;
}

bool drawn(const QQuickItem* item) {
    return item->isVisible() && item->opacity() > 0;
}

QRectF sceneRect(const QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

static QString describe(const QQuickItem* item, const QRectF& r) {
    QString name = item->objectName();
    if (name.isEmpty()) name = QString::fromLatin1(item->metaObject()->className());
    if (item->inherits("QQuickText"))
        name += QStringLiteral(" \"%1\"").arg(item->property("text").toString().left(30));
    return QStringLiteral("%1 at (%2, %3, %4 × %5)")
        .arg(name)
        .arg(r.x())
        .arg(r.y())
        .arg(r.width())
        .arg(r.height());
}

static void collectOverflows(const QQuickItem* item, QRectF clip, const QRectF& window, QStringList& out) {
    // Ends the whole branch: children of an invisible or fully transparent item are not drawn
    // either, whatever their own state.
    if (!drawn(item)) return;
    const QRectF rect = sceneRect(item);
    const QRectF seen = rect.intersected(clip);
    // Half a pixel of slack for rounding: in a window 600 wide, an item ending at 600.4 passes and
    // one ending at 601 is reported.
    const QRectF tolerated = window.adjusted(-0.5, -0.5, 0.5, 0.5);
    if (paints(item) && seen.isValid() && !tolerated.contains(seen))
        out << describe(item, seen) + QStringLiteral(" outside the window");
    if (item->inherits("QQuickText") && paints(item)) {
        const qreal w = item->property("contentWidth").toReal();
        const qreal h = item->property("contentHeight").toReal();
        if (w > item->width() + 1 || h > item->height() + 1)
            out << describe(item, rect) + QStringLiteral(" needs %1 × %2").arg(w).arg(h);
    }
    if (item->inherits("QQuickFlickable")) return; // its content scrolls
    // The clip is a by-value parameter, so it narrows for this item's children and not for its
    // siblings. An empty intersection leaves the children nothing to report outside the window.
    if (item->clip()) clip = seen;
    for (const auto* child : item->childItems())
        collectOverflows(child, clip, window, out);
}

QStringList windowOverflows(QQuickWindow* window) {
    QStringList out;
    if (!window) return out;
    const QRectF unclipped(-1e6, -1e6, 2e6, 2e6);
    collectOverflows(rootItem(window), unclipped, QRectF(0, 0, window->width(), window->height()), out);
    return out;
}

} // namespace lingora::test
