// The main window as the Linux desktop shows it (the Windows host makes a window of its own): kept
// above ordinary windows, its title bar in the desktop's light or dark theme where the window
// manager takes the window's theme variant, and seen only once its first frame has been drawn.
#pragma once

#include <QDBusVariant>
#include <QObject>

class QQuickWindow;
class QWindow;

namespace lingora {

enum class ColorScheme { unknown, light, dark };

// The desktop's light or dark preference as the XDG desktop portal reports it, following changes.
// Without a session bus or a portal it stays unknown.
class DesktopTheme : public QObject {
    Q_OBJECT
  public:
    explicit DesktopTheme(QObject* parent = nullptr);
    ColorScheme scheme() const { return scheme_; }
    // The portal's "color-scheme" of "org.freedesktop.appearance": 1 prefers dark, 2 light, else none.
    static ColorScheme fromPortalValue(uint value);

  signals:
    void changed(lingora::ColorScheme scheme);

  private slots:
    void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

  private:
    void take(ColorScheme scheme);
    ColorScheme scheme_ = ColorScheme::unknown;
};

// Gives the window the theme variant its title bar is drawn in ("_GTK_THEME_VARIANT" on X11, which
// window managers that draw GTK-themed title bars follow). False where the platform has no such
// property (Wayland, offscreen) or the scheme is unknown.
bool applyTitleBarTheme(QWindow* window, ColorScheme scheme);

// Shows the main window: above other windows, in the desktop's theme (following its changes), and
// transparent until its first frame has been drawn, so that nobody sees an empty window.
void presentMainWindow(QQuickWindow* window);

} // namespace lingora
