// Pictures of printed text for the tests of the text recogniser and the screens that use it.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QStringList>

namespace lingora::test {

// Where the print goes on the page, in pixels; a baseline is measured from the top.
struct PageLayout {
    int width = 900;
    int height = 0; // 0: a line step per line and 120 pixels more
    QColor paper = QColor(Qt::white);
    int fontPixels = 52;
    int left = 60;
    int firstBaseline = 110;
    int lineStep = 110;
};

// Black print in DejaVu Sans on plain paper, one line per entry, as a camera would see a printed
// page (PNG).
QByteArray printedPage(const QStringList& lines, const PageLayout& layout = {});

} // namespace lingora::test
