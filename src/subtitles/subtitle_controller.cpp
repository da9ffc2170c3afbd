/*
 * Holds what one subtitle window displays and tells QML when it changes. Registration with
 * SubtitleWindows needs both a completed component and a positive window id; from then on calls
 * from other windows arrive in handleMethod. The setters signal only real changes, so bindings are
 * not re-evaluated for nothing. Closing goes one way: once closed_ is set it stays set and scroll
 * requests stop.
 */
#include "subtitle_controller.h"

#include "logging.h"
#include "subtitle_windows.h"

#include <algorithm>

namespace lingora {

namespace {
const QColor yellow(0xFFFFEB3B);
} // namespace

SubtitleController::SubtitleController(QObject* parent) : QObject(parent), translateColor_(yellow) {}

SubtitleController::~SubtitleController() {
    // windows_ is null if registration never happened or the registry is already gone. The empty
    // handler removes this controller's entry.
    if (windows_) windows_->setMethodHandler(windowId_, {});
}

void SubtitleController::componentComplete() {
    complete_ = true;
    registerHandler();
}

void SubtitleController::setWindowId(int id) {
    if (id == windowId_) return;
    // Must run while windowId_ still holds the old id, or the old window's entry would keep
    // calling this controller.
    if (windows_) windows_->setMethodHandler(windowId_, {});
    windowId_ = id;
    emit windowIdChanged();
    if (complete_) registerHandler();
}

void SubtitleController::registerHandler() {
    // Real ids start at 1, so the default 0 means that QML has not set one yet.
    if (windowId_ <= 0) return;
    windows_ = &SubtitleWindows::instance();
    // The registry copies handlers before calling them, so one may run after this object is
    // destroyed; the guarded pointer then makes it answer with an empty value.
    QPointer<SubtitleController> self(this);
    windows_->setMethodHandler(windowId_, [self](const QString& method, const QVariant& arguments) {
        return self ? self->handleMethod(method, arguments) : QVariant();
    });
}

QVariantList SubtitleController::colorOptions() const {
    static const QVariantList options = {
        QColor(0xFFF44336),
        QColor(0xFF448AFF),
        QColor(0xFF4CAF50),
        QColor(0xFF9C27B0),
        QColor(0xFFFF9800),
        QColor(0xFF795548),
        QColor(0xFF00BCD4),
        QColor(0xFF009688),
        QColor(0xFFE91E63),
        QColor(Qt::white),
        yellow,
    };
    return options;
}

QVariant SubtitleController::handleMethod(const QString& method, const QVariant& arguments) {
    if (method == QLatin1String("updateSubtitle")) {
        const QVariantMap map = arguments.toMap();
        // An argument that is no map converts to an empty one, so after the warning both texts
        // become empty.
        if (!arguments.canConvert<QVariantMap>())
            qCWarning(lcSession) << "updateSubtitle without a text map:" << arguments;
        const QString original = map.value(QStringLiteral("originalText")).toString();
        const QString translation = map.value(QStringLiteral("translateText")).toString();
        if (original != originalText_ || translation != translateText_) {
            originalText_ = original;
            translateText_ = translation;
            emit textChanged();
        }
        // Requested even when the texts are unchanged, but not once the window is closed.
        if (!closed_) emit scrollToBottomRequested();
    } else if (method == QLatin1String("windowClose")) {
        onClose();
    }
    return {};
}

void SubtitleController::toggleShowOriginal(bool value) {
    if (value == showOriginal_) return;
    showOriginal_ = value;
    emit showOriginalChanged();
}

void SubtitleController::setOriginalColor(const QColor& color) {
    if (color == originalColor_) return;
    originalColor_ = color;
    emit colorsChanged();
}

void SubtitleController::setTranslateColor(const QColor& color) {
    if (color == translateColor_) return;
    translateColor_ = color;
    emit colorsChanged();
}

void SubtitleController::increaseFontSize() {
    setFontSize(fontSize_ + fontStep);
}

void SubtitleController::decreaseFontSize() {
    // From 16, presses give 14, 12 and then 12 again; the last changes nothing, so no signal
    // follows.
    setFontSize(std::clamp(fontSize_ - fontStep, minFontSize, maxFontSize));
}

void SubtitleController::setFontSize(double size) {
    if (size == fontSize_) return;
    fontSize_ = size;
    emit fontSizeChanged();
}

void SubtitleController::closeWindow() {
    // The registry calls back with windowClose before this returns, so closed_ is normally already
    // set by then.
    if (windows_) windows_->close(windowId_);
}

void SubtitleController::onClose() {
    if (closed_) return;
    closed_ = true;
    emit closedChanged();
}

} // namespace lingora
