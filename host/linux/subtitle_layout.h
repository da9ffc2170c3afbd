// The floating subtitle window's geometry in Qt's types, on top of the arithmetic both hosts share
// (subtitle_geometry.h): where the title, the two text halves and the close glyph go, how far long
// texts scroll, and which parts of the window resize it. All values are client pixels; divisions
// truncate towards zero.
#pragma once

#include "subtitle_geometry.h"

#include <QPoint>
#include <QRect>
#include <QSize>

namespace voxilo {

struct SubtitleLayout {
    QPoint title;     // top-left of "Lingora" (small font)
    int lineStep = 0; // large font's height + 4
    int half = 0;     // the boundary between the halves
    int avail = 0;    // the largest multiple of lineStep not above half - 10
    int scrollOriginal = 0;
    int scrollTranslation = 0;
    QRect upperClip, upperText; // the original text
    QRect lowerClip, lowerText; // the translation
    QRect closeBox;             // (W - 25, 5)-(W - 5, 25), bounds included
    QPoint closeGlyph;          // top-left of "X" (small font)
};

// A rectangle (left, top)-(right, bottom) with right and bottom exclusive, as the window system
// draws text rectangles.
inline QRect edgesRect(int left, int top, int right, int bottom) {
    return QRect(QPoint(left, top), QSize(right - left, bottom - top));
}

// `originalHeight` and `translationHeight` are the texts' word-wrapped heights at width W - 20.
SubtitleLayout layoutSubtitles(QSize client, int titleWidth, int largeFontHeight, int originalHeight,
                               int translationHeight);

// Which edges a press at `p` resizes from: a border of 5 pixels; none inside.
Qt::Edges subtitleResizeEdges(QPoint p, QSize client);

// Whether `p` is on the close glyph's box.
bool subtitleCloseHit(QPoint p, QSize client);

} // namespace voxilo
