// The floating subtitle window's arithmetic, kept free of the window system so that it can be tested
// on any platform: the scroll of long texts, the resize border and the close box. Client pixels;
// divisions truncate towards zero.
#pragma once

namespace voxilo {

// The largest multiple of lineStep not above half - 10: the room each half gives its text.
inline int subtitleAvail(int half, int lineStep) {
    const int room = half - 10;
    return lineStep > 0 ? room - room % lineStep : room;
}

// Whole line steps that keep the last lines of a text of `height` pixels within `avail` pixels.
inline int subtitleScroll(int height, int avail, int lineStep) {
    if (height <= avail || lineStep <= 0) return 0;
    return (height - avail + lineStep - 1) / lineStep * lineStep;
}

enum class SubtitleEdge { Client, Left, Right, Top, Bottom, TopLeft, TopRight, BottomLeft, BottomRight };

// Which edge a pointer at client (x, y) resizes from: a border of 5 pixels.
inline SubtitleEdge subtitleEdgeAt(int x, int y, int width, int height) {
    if (x < 5 && y < 5) return SubtitleEdge::TopLeft;
    if (x < 5 && y > height - 5) return SubtitleEdge::BottomLeft;
    if (x < 5) return SubtitleEdge::Left;
    if (x > width - 5 && y < 5) return SubtitleEdge::TopRight;
    if (x > width - 5 && y > height - 5) return SubtitleEdge::BottomRight;
    if (x > width - 5) return SubtitleEdge::Right;
    if (y < 5) return SubtitleEdge::Top;
    if (y > height - 5) return SubtitleEdge::Bottom;
    return SubtitleEdge::Client;
}

// The close glyph's box (W - 25, 5)-(W - 5, 25), bounds included.
inline bool subtitleCloseHit(int x, int y, int width) {
    return x >= width - 25 && x <= width - 5 && y >= 5 && y <= 25;
}

} // namespace voxilo
