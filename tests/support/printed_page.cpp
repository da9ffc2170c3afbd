/*
 * Draws lines of text on an in-memory image and returns it encoded as PNG, without touching the
 * disk.
 */
#include "printed_page.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QPainter>

namespace lingora::test {

QByteArray printedPage(const QStringList& lines, const PageLayout& layout) {
    // With the default layout three lines give 120 + 110 * 3 = 450 pixels, and the last baseline
    // lies at 110 + 110 * 2 = 330.
    const int height = layout.height > 0 ? layout.height : 120 + layout.lineStep * int(lines.size());
    QImage image(layout.width, height, QImage::Format_RGB888);
    image.fill(layout.paper);
    QPainter p(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(layout.fontPixels);
    p.setFont(font);
    p.setPen(Qt::black);
    for (int i = 0; i < lines.size(); ++i)
        p.drawText(layout.left, layout.firstBaseline + layout.lineStep * i, lines[i]);
    // The painter has to let go of the image before it is saved.
    p.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

} // namespace lingora::test
