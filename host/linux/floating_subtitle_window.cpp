/*
 * Shows the original and translated texts in one native window painted with QPainter.
 * FloatingSubtitleWindow owns the texts and a guarded pointer to the window, while OverlayWindow
 * handles exposure, resizing and the pointer, and reads the texts back from its owner on each
 * paint. A change of text goes through setOverlayTexts to renderNow, which calls the static paint.
 * Closing runs the other way: the window's close event calls windowClosed, which forgets the
 * window and schedules its deletion, leaving the texts in place.
 */
#include "floating_subtitle_window.h"

#include "subtitle_layout.h"

#include <QBackingStore>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QExposeEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QWindow>

#include <climits>

namespace voxilo {

namespace {

constexpr QRect initialGeometry(100, 100, 600, 400);
constexpr QSize smallestSize(60, 60);
const QString title = QStringLiteral("Lingora");

// A font whose character cell (ascent plus descent) is `cell` pixels high, as the Windows window
// asks for with a positive font height: the largest pixel size whose cell still fits. (A pixel size
// alone is the character's em height; most CJK faces have a cell well above it.)
QFont subtitleFont(int cell) {
    QFont font;
    font.setFamilies({QStringLiteral("Microsoft YaHei"), QStringLiteral("微软雅黑"),
                      QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(QFont::Normal);
    int pixels = cell;
    font.setPixelSize(pixels);
    // Shrinks one pixel at a time from the cell height and stops at 1, because a pixel size must
    // be greater than zero.
    while (pixels > 1 && QFontMetrics(font).height() > cell)
        font.setPixelSize(--pixels);
    return font;
}

// Measures the text as paint will wrap it. The huge rectangle height keeps the measurement from
// being bounded vertically, and the width is held to at least 1 because the caller passes w - 20,
// which is negative for a very narrow client.
int wrappedHeight(const QFontMetrics& metrics, int width, const QString& text) {
    if (text.isEmpty()) return 0;
    return metrics.boundingRect(QRect(0, 0, qMax(1, width), INT_MAX / 2), Qt::TextWordWrap, text).height();
}

Qt::CursorShape cursorFor(Qt::Edges edges) {
    // Corners are matched exactly and first, since the single-edge tests below would match them
    // too.
    if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge))
        return Qt::SizeFDiagCursor;
    if (edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge))
        return Qt::SizeBDiagCursor;
    if (edges & (Qt::LeftEdge | Qt::RightEdge)) return Qt::SizeHorCursor;
    if (edges) return Qt::SizeVerCursor;
    return Qt::ArrowCursor;
}

} // namespace

// The window itself: painted synchronously through its backing store at every change. Its size,
// fonts and geometry are device pixels whatever the display's scale: Qt's logical coordinates are
// converted at the edges (geometry, painting, pointer positions).
class OverlayWindow final : public QWindow {
  public:
    explicit OverlayWindow(FloatingSubtitleWindow* owner) : owner_(owner), store_(this) {
        setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        setTitle(QString());
        // Device pixels are divided by the scale to get Qt's logical units: at scale 2 the window
        // is placed at (50, 50) with a logical size of 300 × 200.
        const qreal s = screen() ? screen()->devicePixelRatio() : 1.0;
        setGeometry(QRect(QPoint(qRound(initialGeometry.x() / s), qRound(initialGeometry.y() / s)),
                          QSize(qRound(initialGeometry.width() / s), qRound(initialGeometry.height() / s))));
        setMinimumSize(smallestSize);
        setOpacity(200.0 / 255.0);
    }

    void renderNow() {
        // Nothing can be shown before the window is exposed; the expose event calls this again
        // when it is.
        if (!isExposed()) return;
        const QRect area(QPoint(0, 0), size());
        store_.beginPaint(area);
        if (QPaintDevice* device = store_.paintDevice()) {
            QPainter painter(device);
            const qreal s = devicePixelRatio();
            // Cancels the scale that the paint device applies, so paint can work in device pixels.
            // The enclosing block also ends the painter before endPaint, which must not run while
            // a painter is still active on the device.
            painter.scale(1 / s, 1 / s);
            FloatingSubtitleWindow::paint(painter, deviceSize(), owner_->original_, owner_->translation_);
        }
        store_.endPaint();
        store_.flush(area);
    }

  protected:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::UpdateRequest) {
            renderNow();
            return true;
        }
        return QWindow::event(e);
    }
    void exposeEvent(QExposeEvent*) override { renderNow(); }
    void resizeEvent(QResizeEvent* e) override {
        // The backing store has to take the new size before renderNow paints over that whole area.
        store_.resize(e->size());
        renderNow();
    }
    void closeEvent(QCloseEvent* e) override {
        e->accept();
        owner_->windowClosed(this);
    }

    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton) return;
        const QPoint p = (e->position() * devicePixelRatio()).toPoint();
        // The border is tested first, then the close box; a press anywhere else starts a drag.
        if (const Qt::Edges edges = subtitleResizeEdges(p, deviceSize())) {
            // The window system resizes where it can; elsewhere the window follows the pointer itself.
            if (!startSystemResize(edges)) {
                resizing_ = edges;
                pressGlobal_ = e->globalPosition().toPoint();
                pressGeometry_ = geometry();
            }
            return;
        }
        if (subtitleCloseHit(p, deviceSize())) {
            // Queued so that the window does not close inside its own mouse handler. With this as
            // the context object, the call is dropped if the window is destroyed first.
            QMetaObject::invokeMethod(
                this, [this] { close(); }, Qt::QueuedConnection);
            return;
        }
        // The press grabs the pointer implicitly, so the moves keep coming while the window follows.
        grab_ = e->position().toPoint();
        dragging_ = true;
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        const QPoint global = e->globalPosition().toPoint();
        if (dragging_) {
            // Subtracting the point grabbed inside the window keeps that same point under the
            // pointer.
            setPosition(global - grab_);
        } else if (resizing_) {
            resizeTo(global - pressGlobal_);
        } else {
            setCursor(
                cursorFor(subtitleResizeEdges((e->position() * devicePixelRatio()).toPoint(), deviceSize())));
        }
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton) return;
        dragging_ = false;
        resizing_ = {};
    }

  private:
    QSize deviceSize() const { return (QSizeF(size()) * devicePixelRatio()).toSize(); }

    // Applies the pointer's whole travel since the press to the geometry saved at the press, so
    // rounding and clamping do not build up over many moves. Each clamp holds the opposite edge
    // still. With left 50 and right 349, a left-edge move of +280 asks for 330 but is held at 349
    // - 60 = 289, which leaves a width of 61 because QRect's right is left + width - 1.
    void resizeTo(QPoint delta) {
        QRect g = pressGeometry_;
        if (resizing_ & Qt::LeftEdge) g.setLeft(qMin(g.left() + delta.x(), g.right() - smallestSize.width()));
        if (resizing_ & Qt::RightEdge)
            g.setRight(qMax(g.right() + delta.x(), g.left() + smallestSize.width()));
        if (resizing_ & Qt::TopEdge) g.setTop(qMin(g.top() + delta.y(), g.bottom() - smallestSize.height()));
        if (resizing_ & Qt::BottomEdge)
            g.setBottom(qMax(g.bottom() + delta.y(), g.top() + smallestSize.height()));
        setGeometry(g);
    }

    FloatingSubtitleWindow* owner_;
    QBackingStore store_;
    bool dragging_ = false;
    QPoint grab_;
    Qt::Edges resizing_;
    QPoint pressGlobal_;
    QRect pressGeometry_;
};

FloatingSubtitleWindow& FloatingSubtitleWindow::instance() {
    static FloatingSubtitleWindow overlay;
    return overlay;
}

QFont FloatingSubtitleWindow::smallFont() {
    return subtitleFont(18);
}
QFont FloatingSubtitleWindow::largeFont() {
    return subtitleFont(28);
}

QWindow* FloatingSubtitleWindow::window() const {
    return window_.data();
}

bool FloatingSubtitleWindow::openOverlay() {
    if (window_) return true;
    // A QWindow needs a QGuiApplication, so without one this reports failure instead of creating
    // the window.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    if (!cleanupInstalled_) {
        // The window must not outlive the application object it was made under.
        qAddPostRoutine([] { instance().reset(); });
        // Set once because the window can be opened many times, and each qAddPostRoutine call
        // would register another cleanup.
        cleanupInstalled_ = true;
    }
    auto* window = new OverlayWindow(this);
    window_ = window;
    window->show();
    // Paints at once if show has already exposed the window; otherwise this returns early and the
    // expose event does the painting.
    window->renderNow();
    return true;
}

void FloatingSubtitleWindow::closeOverlay() {
    if (window_) window_->close(); // its close event forgets it before this returns
}

void FloatingSubtitleWindow::setOverlayTexts(const std::string& original, const std::string& translation) {
    setOverlayTexts(QString::fromStdString(original), QString::fromStdString(translation));
}

void FloatingSubtitleWindow::setOverlayTexts(const QString& original, const QString& translation) {
    if (!window_) return;
    original_ = original;
    translation_ = translation;
    // The cast holds because openOverlay is the one place that sets window_, and it stores an
    // OverlayWindow.
    static_cast<OverlayWindow*>(window_.data())->renderNow();
}

void FloatingSubtitleWindow::windowClosed(QWindow* window) {
    // Ignores a window that is no longer the current one, so a late close cannot clear its
    // successor.
    if (window_ != window) return;
    window_.clear();
    // Deferred because this runs inside the window's own close event. The pointer is cleared
    // beforehand, so the overlay already counts as closed and can be reopened before the deletion
    // happens.
    window->deleteLater();
}

void FloatingSubtitleWindow::reset() {
    // Deletes directly: as a post routine this runs while the application object is being
    // destroyed, when a deferred deletion can no longer count on an event loop.
    delete window_.data();
    window_.clear();
    original_.clear();
    translation_.clear();
}

void FloatingSubtitleWindow::paint(QPainter& painter, QSize client, const QString& original,
                                   const QString& translation) {
    const int w = client.width();
    painter.fillRect(QRect(QPoint(0, 0), client), Qt::black);
    painter.setPen(Qt::white);
    painter.setBackgroundMode(Qt::TransparentMode);

    const QFont small = smallFont(), large = largeFont();
    const QFontMetrics smallMetrics(small), largeMetrics(large);
    // The wrap width w - 20 matches the layout's 10-pixel margins on both sides; if the two
    // differed, the measured heights would give the wrong scroll.
    const SubtitleLayout l = layoutSubtitles(
        client, smallMetrics.horizontalAdvance(title), largeMetrics.height(),
        wrappedHeight(largeMetrics, w - 20, original), wrappedHeight(largeMetrics, w - 20, translation));
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

    painter.setFont(small);
    painter.drawText(QRect(l.title, QSize(w, smallMetrics.height())), Qt::AlignLeft | Qt::AlignTop, title);

    painter.setFont(large);
    painter.setClipRect(l.upperClip);
    painter.drawText(l.upperText, flags, original);
    painter.setClipRect(l.lowerClip);
    painter.drawText(l.lowerText, flags, translation);
    // Without this the close glyph, which lies in the upper half, would be cut away by the lower
    // half's clip.
    painter.setClipping(false);

    painter.setFont(small);
    painter.drawText(QRect(l.closeGlyph, QSize(smallMetrics.horizontalAdvance(QLatin1Char('X')) + 2,
                                               smallMetrics.height())),
                     Qt::AlignLeft | Qt::AlignTop, QStringLiteral("X"));
}

} // namespace voxilo
