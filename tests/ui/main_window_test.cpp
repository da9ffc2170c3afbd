// The Linux main window: above other windows, transparent until its first frame, its title bar in
// the desktop's theme. Runs offscreen and again on an X display (Xvfb), where the theme variant is a
// real window property.
#include "screen_test.h"

#include "main_window.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QSignalSpy>

#ifdef Q_OS_LINUX
#include <xcb/xcb.h>
#endif

namespace lingora::test {
namespace {

// Works on a bare window built from inline QML, so the tests see only what presenting and theming
// do to it.
class MainWindowTest : public ScreenTest {
  protected:
    // Null if the QML does not compile or its root is not a window, so callers assert on the
    // result. The window starts hidden, which leaves showing it to the code under test.
    QQuickWindow* makeWindow() {
        engine = std::make_unique<QQmlEngine>();
        QQmlComponent component(engine.get());
        component.setData("import QtQuick\nWindow { width: 600; height: 800; visible: false\n"
                          "  Rectangle { anchors.fill: parent; color: \"steelblue\" } }\n",
                          QUrl());
        window = qobject_cast<QQuickWindow*>(component.create());
        return window;
    }
    static bool onX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }
#ifdef Q_OS_LINUX
    // The window's "_GTK_THEME_VARIANT" as the X server holds it.
    QByteArray themeVariant() const {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        xcb_connection_t* c = x11->connection();
        const char* name = "_GTK_THEME_VARIANT";
        // The 1 asks for the atom only if it exists already, so reading does not create the name
        // on the X server.
        auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(qstrlen(name)), name), nullptr);
        if (!atom) return {};
        // Any property type is accepted, and the length counts 32-bit units: 64 of them read up to
        // 256 bytes.
        auto* reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, xcb_window_t(window->winId()), atom->atom, XCB_ATOM_ANY, 0, 64),
            nullptr);
        free(atom);
        if (!reply) return {};
        // Copies the bytes, because the value points into the reply, which the caller has to free.
        const QByteArray value(static_cast<const char*>(xcb_get_property_value(reply)),
                               xcb_get_property_value_length(reply));
        free(reply);
        return value;
    }
#endif
};

TEST_F(MainWindowTest, StaysOnTopAndBecomesOpaqueOnlyAfterItsFirstFrame) {
    ASSERT_NE(makeWindow(), nullptr);
    // Connected before the window is presented, so that the first frame cannot be missed.
    QSignalSpy frames(window.data(), &QQuickWindow::frameSwapped);
    presentMainWindow(window);
    EXPECT_TRUE(window->flags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(window->isVisible());
    // Checked before the event loop runs again; the waits below then let the frame come first and
    // the opacity follow.
    EXPECT_EQ(window->opacity(), 0.0) << "nothing to see before the first frame";
    ASSERT_TRUE(waitFor([&] { return frames.count() > 0; }, 5000));
    ASSERT_TRUE(waitFor([&] { return window->opacity() == 1.0; }, 1000));
}

TEST_F(MainWindowTest, TheTitleBarTakesTheDesktopsLightOrDarkTheme) {
    EXPECT_EQ(DesktopTheme::fromPortalValue(0), ColorScheme::unknown);
    EXPECT_EQ(DesktopTheme::fromPortalValue(1), ColorScheme::dark);
    EXPECT_EQ(DesktopTheme::fromPortalValue(2), ColorScheme::light);
    EXPECT_EQ(DesktopTheme::fromPortalValue(7), ColorScheme::unknown);

    ASSERT_NE(makeWindow(), nullptr);
    // Creates the native window without showing it, as the theme property belongs to a native
    // window.
    window->create();
    EXPECT_FALSE(applyTitleBarTheme(window, ColorScheme::unknown));
    if (!onX11()) {
        // Even a known scheme reports false here, so the return value tells whether a property was
        // set.
        EXPECT_FALSE(applyTitleBarTheme(window, ColorScheme::dark)) << "no theme property offscreen";
        return;
    }
#ifdef Q_OS_LINUX
    EXPECT_TRUE(applyTitleBarTheme(window, ColorScheme::dark));
    EXPECT_EQ(themeVariant(), QByteArray("dark"));
    EXPECT_TRUE(applyTitleBarTheme(window, ColorScheme::light));
    // The second call replaces the value; nothing of "dark" is left in it.
    EXPECT_EQ(themeVariant(), QByteArray("light"));
#endif
}

} // namespace
} // namespace lingora::test
