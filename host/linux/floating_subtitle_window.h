// The host's own floating subtitle window, drawn without Qt Quick: a frameless, always-on-top tool
// window (no taskbar entry) at (100, 100), 600 × 400 device pixels at any display scale, with
// 18- and 28-pixel fonts, translucent (alpha 200 of 255), showing
// "Lingora", the original text in its upper half and the translation in its lower half, white on
// black. It is dragged by its body, resized from 5-pixel edges and closed by its "X". One window at
// most; its texts stay while it is closed and show again when it reopens.
//
// It lives on the thread of the application's QGuiApplication: it is created when the overlay
// channel is first asked to open it (the application's event loop calls the host's channels), and
// destroyed when it closes or, at the latest, when that application object goes away.
#pragma once

#include "overlay_channel.h"

#include <QFont>
#include <QPointer>
#include <QSize>
#include <QString>

class QPainter;
class QWindow;

namespace voxilo {

class FloatingSubtitleWindow final : public Overlay {
  public:
    static FloatingSubtitleWindow& instance();

    bool openOverlay() override;
    void closeOverlay() override;
    bool isOverlayOpen() const override { return !window_.isNull(); }
    void setOverlayTexts(const std::string& original, const std::string& translation) override;
    void setOverlayTexts(const QString& original, const QString& translation);

    const QString& originalText() const { return original_; }
    const QString& translatedText() const { return translation_; }
    QWindow* window() const;

    // Destroys the window at once and forgets the texts (process end, tests).
    void reset();

    // Draws the window's content at client size `client`.
    static void paint(QPainter& painter, QSize client, const QString& original, const QString& translation);
    static QFont smallFont();
    static QFont largeFont();

  private:
    friend class OverlayWindow;
    void windowClosed(QWindow* window);

    QPointer<QWindow> window_;
    QString original_, translation_;
    bool cleanupInstalled_ = false;
};

} // namespace voxilo
