/*
 * Computes where the subtitle window's parts go and which part a pointer hits, from sizes alone
 * and without drawing.
 */
#include "subtitle_layout.h"

namespace voxilo {

namespace {
constexpr int border = 5;
}

int subtitleScroll(int height, int avail, int lineStep) {
    if (height <= avail || lineStep <= 0) return 0;
    // Rounds the overflow up to whole lines: height 100, avail 64 and lineStep 32 overflow by 36,
    // giving a scroll of 64.
    return (height - avail + lineStep - 1) / lineStep * lineStep;
}

SubtitleLayout layoutSubtitles(QSize client, int titleWidth, int largeFontHeight, int originalHeight,
                               int translationHeight) {
    const int w = client.width(), h = client.height();
    SubtitleLayout l;
    l.title = QPoint(w / 2 - titleWidth / 2 + 20, 5);
    l.lineStep = largeFontHeight + 4;
    l.half = h / 2;
    const int room = l.half - 10;
    // With a height of 400 and a lineStep of 32, room is 190 and avail 160, five whole lines.
    l.avail = l.lineStep > 0 ? room - room % l.lineStep : room;
    l.scrollOriginal = subtitleScroll(originalHeight, l.avail, l.lineStep);
    l.scrollTranslation = subtitleScroll(translationHeight, l.avail, l.lineStep);
    l.upperClip = edgesRect(0, 0, w, l.half);
    // Scrolling moves the top above the clip, so the oldest lines are cut off and the last stay
    // visible.
    l.upperText = edgesRect(10, 10 - l.scrollOriginal, w - 10, l.half);
    l.lowerClip = edgesRect(0, l.half, w, h);
    l.lowerText = edgesRect(10, l.half - l.scrollTranslation, w - 10, h);
    l.closeBox = edgesRect(w - 25, 5, w - 5, 25);
    l.closeGlyph = QPoint(w - 20, 5);
    return l;
}

Qt::Edges subtitleResizeEdges(QPoint p, QSize client) {
    const int x = p.x(), y = p.y(), w = client.width(), h = client.height();
    Qt::Edges edges;
    if (x < border)
        edges |= Qt::LeftEdge;
    else if (x > w - border)
        edges |= Qt::RightEdge;
    if (y < border)
        edges |= Qt::TopEdge;
    else if (y > h - border)
        edges |= Qt::BottomEdge;
    return edges;
}

bool subtitleCloseHit(QPoint p, QSize client) {
    const int w = client.width();
    // Meets the right resize border without overlap: x = w - 5 closes, x = w - 4 resizes.
    return p.x() >= w - 25 && p.x() <= w - 5 && p.y() >= 5 && p.y() <= 25;
}

} // namespace voxilo
