// The text style of originals and translations as screens hold it: a colour and a size, stored per
// kind in the preferences.
#pragma once

#include "runtime.h"
#include "storage.h"

#include <QColor>

namespace lingora::text_style {

inline QColor toColor(const Rgba& c) {
    return QColor::fromRgbF(float(c.r), float(c.g), float(c.b), float(c.a));
}

// Stores both values of one kind (the font dialog's "remember").
inline void save(bool original, const QColor& colour, double size) {
    const Rgba rgba{colour.redF(), colour.greenF(), colour.blueF(), colour.alphaF()};
    Storage& storage = Runtime::storage();
    if (original) {
        storage.saveOriginalFontColor(rgba);
        storage.saveOriginalFontSize(size);
    } else {
        storage.saveTargetFontColor(rgba);
        storage.saveTargetFontSize(size);
    }
}

} // namespace lingora::text_style
