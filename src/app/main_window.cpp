/*
 * Brings the main window up and keeps its title bar in step with the desktop's colour scheme.
 * DesktopTheme asks the portal over D-Bus once and then listens for changes; both paths go through
 * fromPortalValue and take, which signals real changes only. presentMainWindow connects that
 * signal to applyTitleBarTheme, which writes an X11 window property. Since the portal answers
 * asynchronously, the window is shown without waiting for the scheme.
 */
#include "main_window.h"

#include "logging.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QQuickWindow>

#include <memory>

#ifdef Q_OS_LINUX
#include <xcb/xcb.h>
#endif

namespace lingora {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString portalSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearance = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

// Read answers a variant inside a variant (portal version 1); ReadOne and the change signal one.
uint portalUint(QVariant value) {
    // Peels off wrappers until a plain value is left, so both reply shapes work. A value that is
    // no number becomes 0, which fromPortalValue maps to unknown.
    while (value.canConvert<QDBusVariant>() && value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value.toUInt();
}

#ifdef Q_OS_LINUX
xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    // The 0 (only_if_exists) makes the X server create the atom if no client has used the name
    // yet.
    const auto cookie = xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name);
    // xcb replies are allocated with malloc and owned by the caller, hence free as the deleter.
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &free);
    return reply ? reply->atom : XCB_ATOM_NONE;
}
#endif

} // namespace

DesktopTheme::DesktopTheme(QObject* parent) : QObject(parent) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    // Subscribed before the first read, so a change made while that read is under way is not
    // missed. QtDBus finds the slot by its signature text, which must match onSettingChanged.
    bus.connect(portalService, portalPath, portalSettings, QStringLiteral("SettingChanged"), this,
                SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read =
        QDBusMessage::createMethodCall(portalService, portalPath, portalSettings, QStringLiteral("Read"));
    read << appearance << colorSchemeKey;
    // Asynchronous, with a limit of 2000 ms, so a slow or absent portal does not hold up the
    // window. Until the answer arrives scheme() is unknown.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *call;
        if (reply.isError()) {
            qCInfo(lcApp).noquote() << "desktop colour scheme unknown:" << reply.error().message();
            return;
        }
        take(fromPortalValue(portalUint(QVariant::fromValue(reply.value()))));
    });
}

ColorScheme DesktopTheme::fromPortalValue(uint value) {
    if (value == 1) return ColorScheme::dark;
    if (value == 2) return ColorScheme::light;
    return ColorScheme::unknown;
}

void DesktopTheme::onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
    // The portal sends this signal for other settings as well.
    if (group != appearance || key != colorSchemeKey) return;
    take(fromPortalValue(portalUint(QVariant::fromValue(value))));
}

void DesktopTheme::take(ColorScheme scheme) {
    // The first read and a change signal may report the same scheme; listeners hear of it once.
    if (scheme == scheme_) return;
    scheme_ = scheme;
    emit changed(scheme);
}

bool applyTitleBarTheme(QWindow* window, ColorScheme scheme) {
    if (!window || scheme == ColorScheme::unknown) return false;
#ifdef Q_OS_LINUX
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return false;
    xcb_connection_t* connection = x11->connection();
    const xcb_atom_t variant = atom(connection, "_GTK_THEME_VARIANT");
    const xcb_atom_t utf8 = atom(connection, "UTF8_STRING");
    if (variant == XCB_ATOM_NONE || utf8 == XCB_ATOM_NONE) return false;
    const QByteArray value = scheme == ColorScheme::dark ? "dark" : "light";
    // The 8 is the bits per unit, so the length counts bytes: 4 for "dark", 5 for "light".
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()), variant, utf8, 8,
                        uint32_t(value.size()), value.constData());
    // xcb buffers requests; without the flush the property might reach the server much later.
    xcb_flush(connection);
    return true;
#else
    return false;
#endif
}

void presentMainWindow(QQuickWindow* window) {
    if (!window) return;
    window->setFlag(Qt::WindowStaysOnTopHint, true);
    // Creates the native window without showing it, so the theme property can be in place before
    // the window is mapped.
    window->create();
    auto* theme = new DesktopTheme(window);
    // Has no effect while the scheme is still unknown; the connection below then applies it when
    // the portal answers.
    applyTitleBarTheme(window, theme->scheme());
    QObject::connect(theme, &DesktopTheme::changed, window,
                     [window](ColorScheme scheme) { applyTitleBarTheme(window, scheme); });
    // Mapped but transparent until the first frame is on screen: the window manager shows the
    // finished screen, never an empty frame (where it composites; elsewhere it shows at once).
    window->setOpacity(0);
    // The handle exists only once connect has returned, yet the lambda needs it to disconnect
    // itself, so both share it through a pointer. The connection is queued because frameSwapped
    // may come from the render thread, while the window must be changed on the GUI thread.
    auto first = std::make_shared<QMetaObject::Connection>();
    *first = QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [window, first] {
            QObject::disconnect(*first);
            window->setOpacity(1);
        },
        Qt::QueuedConnection);
    window->show();
}

} // namespace lingora
