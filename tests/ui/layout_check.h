// What a user of a window would miss: items painted outside it and texts that do not fit their box.
// Shared by the screen tests and the screenshot tool.
#pragma once

#include "find_item.h"

#include <QList>
#include <QRectF>
#include <QStringList>

namespace lingora::test {

// Whether an item puts anything on the screen: a transparent rectangle without a border or an
// empty text does not.
bool paints(const QQuickItem* item);
// Children in the order they are painted: by z, and in declaration order within one z.
QList<QQuickItem*> paintOrder(const QQuickItem* item);
bool drawn(const QQuickItem* item);
QRectF sceneRect(const QQuickItem* item);
// Visible parts that paint outside the window, and texts that do not fit their box. Content inside
// a Flickable counts through the Flickable (it scrolls), and a clipped item only with its part
// inside the clip.
QStringList windowOverflows(QQuickWindow* window);

} // namespace lingora::test
