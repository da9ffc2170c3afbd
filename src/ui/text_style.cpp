/*
 * Holds the colour and size of a transcript's two kinds of text and moves them between the
 * settings store and the screen. load() fills all four values from the store, a setter changes one
 * in memory, and save() writes one kind back, so an edit outlives this object only once save() has
 * run. Everything is reported through the one changed() signal, so a listener has to reread all
 * four values.
 */
#include "text_style.h"

#include "app_error.h"
#include "logging.h"
#include "screen_call.h"
#include "settings.h"
#include "storage.h"

namespace lingora {

namespace {

QColor toColor(const Rgba& c) {
    return QColor::fromRgbF(float(c.r), float(c.g), float(c.b), float(c.a));
}

Rgba toRgba(const QColor& c) {
    return Rgba{c.redF(), c.greenF(), c.blueF(), c.alphaF()};
}

} // namespace

TextStyle::TextStyle(QObject* parent)
    : QObject(parent), originalFontColor_(QColor::fromRgbF(0, 0, 0, 0.87f)),
      targetFontColor_(QColor(0x44, 0x8A, 0xFF)) {}

void TextStyle::load(double smallestSize) {
    const auto shown = [smallestSize](double stored) {
        // With smallestSize 12, a stored 10 becomes 16, while a stored 12 stays 12.
        return stored < smallestSize ? defaultFontSize : stored;
    };
    try {
        auto& s = Settings::storage();
        // All four are read into locals first: if one read throws, no field has been touched and
        // the old set stays whole.
        const QColor originalColor = toColor(s.getOriginalFontColor());
        const double originalSize = shown(s.getOriginalFontSize());
        const QColor targetColor = toColor(s.getTargetFontColor());
        const double targetSize = shown(s.getTargetFontSize());
        originalFontColor_ = originalColor;
        originalFontSize_ = originalSize;
        targetFontColor_ = targetColor;
        targetFontSize_ = targetSize;
    } catch (const AppError& e) {
        qCWarning(lcSettings).noquote() << "font settings unreadable:" << e.text();
    }
    emit changed();
}

void TextStyle::save(bool original) {
    screenCall("saving the text style", [&] {
        Storage& storage = Settings::storage();
        if (original) {
            storage.saveOriginalFontColor(toRgba(originalFontColor_));
            storage.saveOriginalFontSize(originalFontSize_);
        } else {
            storage.saveTargetFontColor(toRgba(targetFontColor_));
            storage.saveTargetFontSize(targetFontSize_);
        }
    });
}

void TextStyle::setOriginalFontColor(const QColor& c) {
    // An equal value emits nothing, which keeps a two-way binding from going round in circles. The
    // other setters do the same.
    if (c == originalFontColor_) return;
    originalFontColor_ = c;
    emit changed();
}
void TextStyle::setOriginalFontSize(double size) {
    if (size == originalFontSize_) return;
    originalFontSize_ = size;
    emit changed();
}
void TextStyle::setTargetFontColor(const QColor& c) {
    if (c == targetFontColor_) return;
    targetFontColor_ = c;
    emit changed();
}
void TextStyle::setTargetFontSize(double size) {
    if (size == targetFontSize_) return;
    targetFontSize_ = size;
    emit changed();
}

} // namespace lingora
