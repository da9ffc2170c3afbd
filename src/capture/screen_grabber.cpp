/*
 * Reads the X root window into an RGB888 image over one xcb connection. unavailableReason has to
 * succeed first: it opens the connection, checks the pixel layout and size that grab relies on,
 * and only then stores it in connection_. grab throws without it, and otherwise fetches the whole
 * window in one request, turning failures into AppError with a text for the user.
 */
#include "screen_grabber.h"

#include "app_error.h"

#include <QtGlobal>

#include <xcb/xcb.h>

#include <cstdlib>
#include <mutex>

namespace lingora {

namespace {

// Larger roots are refused rather than read: the reply alone would be this many pixels × 4 bytes.
constexpr qint64 maxScreenPixels = 40'000'000;

QString displayName() {
    return qEnvironmentVariable("DISPLAY");
}

bool waylandSession() {
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           qEnvironmentVariable("XDG_SESSION_TYPE").compare(QLatin1String("wayland"), Qt::CaseInsensitive) ==
               0;
}

} // namespace

// Owns the xcb connection; screen points into its setup data, so it is valid only until the
// disconnect in the destructor.
struct XcbScreenGrabber::Connection {
    xcb_connection_t* xcb = nullptr;
    xcb_screen_t* screen = nullptr;
    int bitsPerPixel = 0;
    bool lsbFirst = true;
    std::mutex mutex;
    ~Connection() {
        if (xcb) xcb_disconnect(xcb);
    }
};

// Defined here because unique_ptr needs the complete Connection to delete it, and the header only
// declares it.
XcbScreenGrabber::XcbScreenGrabber() = default;
XcbScreenGrabber::~XcbScreenGrabber() = default;

QString XcbScreenGrabber::unavailableReason() {
    // XWayland's root window shows only the X programs, not the desktop: reading it would send
    // black frames as if the screen were empty.
    if (waylandSession())
        return QStringLiteral(
            "当前桌面是 Wayland，不允许程序直接读取屏幕内容；请在 X11 桌面会话中使用屏幕识别");
    const QString display = displayName();
    if (display.isEmpty()) return QStringLiteral("没有可读取的屏幕：程序没有连接图形桌面（未设置 DISPLAY）");
    if (connection_) return {};
    // Held locally until the checks have passed; an early return below destroys it and so
    // disconnects, even where xcb_connect gave a connection in an error state.
    auto c = std::make_unique<Connection>();
    int screenNumber = 0;
    c->xcb = xcb_connect(nullptr, &screenNumber);
    if (!c->xcb || xcb_connection_has_error(c->xcb))
        return QStringLiteral("无法连接显示服务器 %1，读取不了屏幕内容").arg(display);
    const xcb_setup_t* setup = xcb_get_setup(c->xcb);
    auto roots = xcb_setup_roots_iterator(setup);
    // DISPLAY ":0.1" gives screenNumber 1, so the iterator steps once; on a server with a single
    // screen rem is then 0 and the screen is refused.
    for (int i = 0; i < screenNumber && roots.rem; ++i)
        xcb_screen_next(&roots);
    if (!roots.rem) return QStringLiteral("显示服务器 %1 没有这块屏幕").arg(display);
    c->screen = roots.data;
    // bitsPerPixel stays 0 when no format matches the root's depth, and the check below then
    // refuses the screen.
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f)) {
        if (f.data->depth == c->screen->root_depth) c->bitsPerPixel = f.data->bits_per_pixel;
    }
    c->lsbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    if (c->screen->root_depth < 24 || c->bitsPerPixel != 32 || !c->lsbFirst)
        return QStringLiteral("屏幕的颜色格式（%1 位）不受支持，读取不了屏幕内容").arg(c->screen->root_depth);
    // The cast comes first because two 16-bit sides can exceed int: 65535 × 65535 is about 4.29
    // billion. A screen of 7680 × 4320 has 33,177,600 pixels and passes.
    if (qint64(c->screen->width_in_pixels) * c->screen->height_in_pixels > maxScreenPixels)
        return QStringLiteral("屏幕太大（%1 × %2），读取不了屏幕内容")
            .arg(c->screen->width_in_pixels)
            .arg(c->screen->height_in_pixels);
    connection_ = std::move(c);
    return {};
}

QImage XcbScreenGrabber::grab() {
    if (!connection_) throw AppError(QStringLiteral("没有连接显示服务器，读取不了屏幕内容"));
    Connection& c = *connection_;
    std::lock_guard lock(c.mutex);
    if (xcb_connection_has_error(c.xcb))
        throw AppError(QStringLiteral("与显示服务器的连接已断开，屏幕识别停止"));
    const int width = c.screen->width_in_pixels, height = c.screen->height_in_pixels;
    const auto cookie = xcb_get_image(c.xcb, XCB_IMAGE_FORMAT_Z_PIXMAP, c.screen->root, 0, 0, uint16_t(width),
                                      uint16_t(height), ~0u);
    xcb_generic_error_t* error = nullptr;
    xcb_get_image_reply_t* reply = xcb_get_image_reply(c.xcb, cookie, &error);
    if (error || !reply) {
        // Both results belong to the caller, and free accepts null.
        std::free(error);
        std::free(reply);
        if (xcb_connection_has_error(c.xcb))
            throw AppError(QStringLiteral("与显示服务器的连接已断开，屏幕识别停止"));
        throw AppError(QStringLiteral("显示服务器拒绝读取屏幕内容"));
    }
    const int length = xcb_get_image_data_length(reply);
    const uint8_t* data = xcb_get_image_data(reply);
    // A 1920 × 1080 screen gives 8,294,400 / 1080 = 7680 bytes a row, exactly 1920 × 4. A shorter
    // reply leaves image null, which throws below.
    const qsizetype stride = height > 0 ? length / height : 0;
    QImage image;
    if (stride >= qsizetype(width) * 4) {
        // Depth 24 in 32-bit pixels, least significant byte first: Qt's RGB32 exactly (the top
        // byte is padding).
        image =
            QImage(data, width, height, stride, QImage::Format_RGB32).convertToFormat(QImage::Format_RGB888);
    }
    // The QImage over data only borrowed the reply; convertToFormat made a copy of its own, so the
    // reply can go now.
    std::free(reply);
    if (image.isNull()) throw AppError(QStringLiteral("显示服务器返回的屏幕内容不完整"));
    return image;
}

std::unique_ptr<ScreenGrabber> makeScreenGrabber() {
    return std::make_unique<XcbScreenGrabber>();
}

} // namespace lingora
