/*
 * Computes where the subtitle window's parts go from its size and measured text heights, and
 * translates the shared edge test into Qt's flags. Nothing is kept between calls, so a change of
 * size, font or text needs a new layout.
 */
#include "subtitle_layout.h"

namespace voxilo {

SubtitleLayout layoutSubtitles(QSize client, int titleWidth, int largeFontHeight, int originalHeight,
                               int translationHeight) {
    const int w = client.width(), h = client.height();
    SubtitleLayout l;
    l.title = QPoint(w / 2 - titleWidth / 2 + 20, 5);
    l.lineStep = largeFontHeight + 4;
    l.half = h / 2;
    l.avail = subtitleAvail(l.half, l.lineStep);
    l.scrollOriginal = subtitleScroll(originalHeight, l.avail, l.lineStep);
    l.scrollTranslation = subtitleScroll(translationHeight, l.avail, l.lineStep);
    l.upperClip = edgesRect(0, 0, w, l.half);
    // The scroll lifts the text's top while the clip stays put: with a scroll of 72 the text
    // starts at 10 - 72 = -62, and its first lines are cut off.
    l.upperText = edgesRect(10, 10 - l.scrollOriginal, w - 10, l.half);
    l.lowerClip = edgesRect(0, l.half, w, h);
    l.lowerText = edgesRect(10, l.half - l.scrollTranslation, w - 10, h);
    l.closeBox = edgesRect(w - 25, 5, w - 5, 25);
    l.closeGlyph = QPoint(w - 20, 5);
    return l;
}

Qt::Edges subtitleResizeEdges(QPoint p, QSize client) {
    switch (subtitleEdgeAt(p.x(), p.y(), client.width(), client.height())) {
    case SubtitleEdge::Client:
        return {};
    case SubtitleEdge::Left:
        return Qt::LeftEdge;
    case SubtitleEdge::Right:
        return Qt::RightEdge;
    case SubtitleEdge::Top:
        return Qt::TopEdge;
    case SubtitleEdge::Bottom:
        return Qt::BottomEdge;
    case SubtitleEdge::TopLeft:
        return Qt::TopEdge | Qt::LeftEdge;
    case SubtitleEdge::TopRight:
        return Qt::TopEdge | Qt::RightEdge;
    case SubtitleEdge::BottomLeft:
        return Qt::BottomEdge | Qt::LeftEdge;
    case SubtitleEdge::BottomRight:
        return Qt::BottomEdge | Qt::RightEdge;
    }
    return {};
}

bool subtitleCloseHit(QPoint p, QSize client) {
    // Three integers select the shared overload, so this does not call itself.
    return subtitleCloseHit(p.x(), p.y(), client.width());
}

} // namespace voxilo
