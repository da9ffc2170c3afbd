// The overlay channel and the host's floating subtitle window, on the offscreen platform.
#include "floating_subtitle_window.h"
#include "host_channels.h"
#include "method_codec.h"
#include "overlay_channel.h"
#include "subtitle_layout.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include <gtest/gtest.h>

using lingora::MethodCodec;
using voxilo::FloatingSubtitleWindow;

namespace {

class OverlayChannel : public ::testing::Test {
  protected:
    void SetUp() override {
        channels.setHandler(voxilo::overlayChannelName, [](const lingora::plain::MethodCall& call) {
            return voxilo::handleOverlayCall(overlay(), call);
        });
    }
    void TearDown() override { overlay().reset(); }
    static FloatingSubtitleWindow& overlay() { return FloatingSubtitleWindow::instance(); }

    // The decoded reply of one call sent as bytes, as the application sends it.
    MethodCodec::Envelope call(const QString& method, const QVariant& args = {}) {
        const auto message = MethodCodec::encodeMethodCall({method, args});
        const std::string answer = channels.handleMessage(
            voxilo::overlayChannelName,
            std::string_view(message.value->constData(), size_t(message.value->size())));
        const auto reply = MethodCodec::decodeEnvelope(QByteArray(answer.data(), qsizetype(answer.size())));
        EXPECT_TRUE(reply) << reply.error.toStdString();
        return reply.value.value_or(MethodCodec::Envelope::error(QStringLiteral("undecodable")));
    }

    // A click at device pixel `p` of the window.
    static void clickAt(QWindow* w, QPointF devicePoint) {
        const QPointF p = devicePoint / w->devicePixelRatio();
        const QPointF global = w->mapToGlobal(p);
        QMouseEvent press(QEvent::MouseButtonPress, p, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(w, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, p, global, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(w, &release);
    }

    voxilo::HostChannels channels;
};

QVariantMap texts(const QVariant& original, const QVariant& translation) {
    QVariantMap m;
    if (original.isValid()) m.insert(QStringLiteral("originalText"), original);
    if (translation.isValid()) m.insert(QStringLiteral("translateText"), translation);
    return m;
}

} // namespace

// The channel's replies and effects in the order a client could send them.
TEST_F(OverlayChannel, MethodsReplyAsTheContractSays) {
    using Kind = MethodCodec::Envelope::Kind;
    struct Step {
        const char* what;
        QString method;
        QVariant args;
        Kind kind;
        QVariant result;
        bool open;
        QString original, translation;
    };
    const QString a = QStringLiteral("原文"), b = QStringLiteral("translation");
    const Step steps[] = {
        {"isPip with no window", "isPip", {}, Kind::Success, false, false, {}, {}},
        {"closePip with no window", "closePip", {}, Kind::Success, true, false, {}, {}},
        {"texts while closed are dropped", "floatingText", texts(a, b), Kind::Success, true, false, {}, {}},
        {"startPip opens", "startPip", {}, Kind::Success, true, true, {}, {}},
        {"startPip again keeps one window",
         "startPip",
         QStringLiteral("ignored"),
         Kind::Success,
         true,
         true,
         {},
         {}},
        {"isPip while open", "isPip", {}, Kind::Success, true, true, {}, {}},
        {"both texts", "floatingText", texts(a, b), Kind::Success, true, true, a, b},
        {"only originalText", "floatingText", texts(b, {}), Kind::Success, true, true, b, {}},
        {"a value that is not a string", "floatingText", texts(a, 5), Kind::Success, true, true, a, {}},
        {"a string argument", "floatingText", QStringLiteral("text"), Kind::NotImplemented, {}, true, a, {}},
        {"no argument", "floatingText", {}, Kind::NotImplemented, {}, true, a, {}},
        {"names are case-sensitive", "StartPip", {}, Kind::NotImplemented, {}, true, a, {}},
        {"unknown method", "hide", {}, Kind::NotImplemented, {}, true, a, {}},
        {"closePip closes and keeps the texts", "closePip", {}, Kind::Success, true, false, a, {}},
        {"isPip after closing", "isPip", {}, Kind::Success, false, false, a, {}},
    };
    QWindow* first = nullptr;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        const auto reply = call(s.method, s.args);
        EXPECT_EQ(reply.kind, s.kind);
        EXPECT_EQ(reply.result, s.result);
        EXPECT_EQ(overlay().isOverlayOpen(), s.open);
        EXPECT_EQ(overlay().originalText(), s.original);
        EXPECT_EQ(overlay().translatedText(), s.translation);
        if (s.open && !first) first = overlay().window();
        if (s.open) EXPECT_EQ(overlay().window(), first);
    }
    QCoreApplication::processEvents(); // the closed window is released on the event loop

    // Reopened: a new window at the start geometry showing the texts kept while closed.
    EXPECT_EQ(call(QStringLiteral("startPip")).result, QVariant(true));
    QWindow* w = overlay().window();
    ASSERT_NE(w, nullptr);
    // Device pixels, whatever the display's scale (this test also runs with QT_SCALE_FACTOR=2).
    const qreal s = w->devicePixelRatio();
    EXPECT_EQ(QRectF(QPointF(w->position()) * s, QSizeF(w->size()) * s), QRectF(100, 100, 600, 400));
    EXPECT_EQ(w->flags() & (Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    EXPECT_NEAR(w->opacity(), 200.0 / 255.0, 0.005);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(overlay().originalText(), a);
}

TEST_F(OverlayChannel, TheCloseGlyphClosesTheWindowAndDraggingMovesIt) {
    ASSERT_EQ(call(QStringLiteral("startPip")).result, QVariant(true));
    QWindow* w = overlay().window();

    // Dragged by its body: the grab point stays under the pointer.
    const QPoint start = w->position();
    const QPointF grab(150, 100);
    const QPointF global = w->mapToGlobal(grab);
    QMouseEvent press(QEvent::MouseButtonPress, grab, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    QMouseEvent move(QEvent::MouseMove, grab, global + QPointF(40, 25), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(w, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, grab, global + QPointF(40, 25), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &release);
    EXPECT_EQ(w->position(), start + QPoint(40, 25));

    // A press just outside the close box leaves it open; one on its corner closes it.
    clickAt(w, QPointF(600 - 26, 15));
    QCoreApplication::processEvents();
    EXPECT_EQ(call(QStringLiteral("isPip")).result, QVariant(true));
    clickAt(w, QPointF(600 - 25, 25));
    EXPECT_TRUE(overlay().isOverlayOpen()); // the close is posted, as a click's effects are
    QCoreApplication::processEvents();
    EXPECT_EQ(call(QStringLiteral("isPip")).result, QVariant(false));
}

// In a 600 × 400 window with a 28-pixel line step of 32: avail is 160 (the largest multiple of 32 up
// to 190), and 30 lines of 28 pixels (840) scroll by 22 steps so that the last lines end inside the
// upper half and the first ones are above the window.
TEST(SubtitleLayout, LongTextsScrollByWholeLineStepsToTheirLastLines) {
    const auto l = voxilo::layoutSubtitles(QSize(600, 400), 60, 28, 30 * 28, 100);
    EXPECT_EQ(l.lineStep, 32);
    EXPECT_EQ(l.half, 200);
    EXPECT_EQ(l.avail, 160);
    EXPECT_EQ(l.scrollOriginal, 704);
    EXPECT_EQ(l.scrollTranslation, 0);
    EXPECT_EQ(l.upperText, voxilo::edgesRect(10, -694, 590, 200));
    const int lastLineBottom = l.upperText.top() + 30 * 28;
    EXPECT_GT(lastLineBottom, 10 + l.avail - l.lineStep);
    EXPECT_LE(lastLineBottom, 10 + l.avail);
    EXPECT_LT(l.upperText.top() + 28, 0); // the first line is hidden
    EXPECT_EQ(l.lowerText, voxilo::edgesRect(10, 200, 590, 400));
    EXPECT_EQ(l.upperClip, QRect(0, 0, 600, 200));
    EXPECT_EQ(l.lowerClip, QRect(0, 200, 600, 200));
    EXPECT_EQ(l.title, QPoint(600 / 2 - 30 + 20, 5));
    EXPECT_EQ(l.closeBox, voxilo::edgesRect(575, 5, 595, 25));
    EXPECT_EQ(l.closeGlyph, QPoint(580, 5));

    struct Case {
        int height, avail, step, scroll;
    };
    const Case scrolls[] = {{0, 160, 32, 0},    {160, 160, 32, 0},  {161, 160, 32, 32},
                            {192, 160, 32, 32}, {193, 160, 32, 64}, {500, 160, 0, 0}};
    for (const auto& c : scrolls)
        EXPECT_EQ(voxilo::subtitleScroll(c.height, c.avail, c.step), c.scroll) << c.height;

    // An odd height: half truncates, the lower text starts at the truncated half.
    const auto odd = voxilo::layoutSubtitles(QSize(301, 151), 61, 18, 0, 500);
    EXPECT_EQ(odd.half, 75);
    EXPECT_EQ(odd.avail, 44); // 65 - 65 % 22
    EXPECT_EQ(odd.scrollTranslation, 462);
    EXPECT_EQ(odd.title.x(), 150 - 30 + 20);
}

TEST(SubtitleLayout, FivePixelEdgesResizeAndTheCloseBoxIncludesItsBounds) {
    const QSize c(600, 400);
    struct Case {
        QPoint p;
        Qt::Edges edges;
    };
    const Case cases[] = {
        {{0, 0}, Qt::LeftEdge | Qt::TopEdge},
        {{4, 396}, Qt::LeftEdge | Qt::BottomEdge},
        {{4, 200}, Qt::LeftEdge},
        {{596, 4}, Qt::RightEdge | Qt::TopEdge},
        {{599, 399}, Qt::RightEdge | Qt::BottomEdge},
        {{596, 200}, Qt::RightEdge},
        {{300, 4}, Qt::TopEdge},
        {{300, 396}, Qt::BottomEdge},
        {{5, 5}, {}},
        {{595, 395}, {}},
        {{-3, 200}, Qt::LeftEdge},
        {{300, 200}, {}},
    };
    for (const auto& k : cases)
        EXPECT_EQ(voxilo::subtitleResizeEdges(k.p, c), k.edges) << k.p.x() << "," << k.p.y();

    for (const QPoint p : {QPoint(575, 5), QPoint(595, 25), QPoint(585, 15)})
        EXPECT_TRUE(voxilo::subtitleCloseHit(p, c));
    for (const QPoint p : {QPoint(574, 15), QPoint(596, 15), QPoint(585, 4), QPoint(585, 26)})
        EXPECT_FALSE(voxilo::subtitleCloseHit(p, c));
}

// Drawn for real: of 29 short lines and a long last one, the long one shows in the upper half,
// the start of a short translation just below it, and the top shows only the title and the "X".
TEST(SubtitlePaint, LongTextsShowTheirLastLines) {
    QStringList lines(29, QStringLiteral("."));
    lines << QString(16, QLatin1Char('W'));
    QImage image(600, 400, QImage::Format_ARGB32);
    image.fill(Qt::red);
    {
        QPainter painter(&image);
        FloatingSubtitleWindow::paint(painter, image.size(), lines.join(QLatin1Char('\n')),
                                      QStringLiteral("short"));
    }
    const auto whiteIn = [&](QRect r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += qGray(image.pixel(x, y)) > 128 ? 1 : 0;
        return n;
    };
    EXPECT_EQ(qRed(image.pixel(300, 300)), 0); // all black, no red left
    EXPECT_GT(whiteIn(QRect(0, 0, 600, 30)), 0);
    // Lines lie one cell apart; the text moves up by whole line steps (a cell and 4 pixels).
    const int cell = QFontMetrics(FloatingSubtitleWindow::largeFont()).height();
    const int lineStep = cell + 4;
    const int avail = 190 - 190 % lineStep;
    const int scroll = (30 * cell - avail + lineStep - 1) / lineStep * lineStep;
    const int lastTop = 10 - scroll + 29 * cell;
    ASSERT_GT(lastTop, 30);
    ASSERT_LE(lastTop + cell, 200) << "the last line is inside the upper half";
    EXPECT_GT(whiteIn(QRect(200, lastTop, 390, cell)), 0);    // the long last line
    EXPECT_EQ(whiteIn(QRect(100, 30, 470, lastTop - 30)), 0); // short lines only above it
    EXPECT_GT(whiteIn(QRect(10, 200, 580, lineStep)), 0);     // the translation
    EXPECT_EQ(whiteIn(QRect(10, 200 + 2 * lineStep, 580, 200 - 2 * lineStep)), 0); // below it: nothing

    // A short original stays at the top of its half.
    image.fill(Qt::red);
    {
        QPainter painter(&image);
        FloatingSubtitleWindow::paint(painter, image.size(), QStringLiteral("one line"), QString());
    }
    EXPECT_GT(whiteIn(QRect(10, 10, 580, lineStep)), 0);
    EXPECT_EQ(whiteIn(QRect(0, 10 + lineStep, 600, 390 - lineStep)), 0);
}

// The two fonts are given by their character-cell heights, 18 and 28 pixels, as the Windows window
// creates them: the cell (ascent plus descent) fits, one pixel more would not.
TEST(SubtitlePaint, FontsHaveCellHeights18And28) {
    const struct {
        QFont font;
        int cell;
    } fonts[] = {{FloatingSubtitleWindow::smallFont(), 18}, {FloatingSubtitleWindow::largeFont(), 28}};
    for (const auto& f : fonts) {
        EXPECT_LE(QFontMetrics(f.font).height(), f.cell) << f.cell;
        QFont larger = f.font;
        larger.setPixelSize(f.font.pixelSize() + 1);
        EXPECT_GT(QFontMetrics(larger).height(), f.cell) << f.cell;
    }
}
