// Text in a picture, found on this machine: the picture's orientation baked into its pixels, the
// lines Tesseract reads with their boxes, and the one translation call that covers every line.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

namespace lingora {

struct TextLine {
    QRect box;              // in the pixels of the picture that was read
    QStringList candidates; // the recognised text first; empty when the line gave none
    QString text() const { return candidates.value(0); }
};

namespace vision {

// Larger files are refused before they are read; a photo of a page is far smaller.
constexpr qsizetype maxImageBytes = 32 * 1024 * 1024;
// A small file may still decode to a huge picture: the size in the header is checked first, and
// recognition takes memory and time in proportion to the pixels.
constexpr qint64 maxImagePixels = 40'000'000;
// Tesseract reads most print at any size up to this many pixels on the longer side; a larger
// picture is scaled down first (its boxes are given in the picture's own pixels all the same).
constexpr int maxRecognitionSide = 4000;

// The picture with its orientation tag applied and encoded as JPEG (at most maxImagePixels);
// bytes that cannot be decoded come back unchanged with an invalid size. Blocks: run it off the
// event loop.
struct PreparedImage {
    QByteArray bytes;
    QSize size;
};
PreparedImage prepareImage(const QByteArray& file);

// Reads a picture file with the bounds above; throws AppError with the reason for a user when
// it is missing, unreadable or too large.
QByteArray readImageFile(const QString& path);

// The text lines of an encoded picture, top to bottom. Throws AppError with the reason for a user
// when the picture cannot be decoded, is too large, or the recogniser has no language data.
// Blocks for as long as recognition takes: run it off the event loop.
QList<TextLine> recognizeLines(const QByteArray& image);

// The one text sent for translation: every line's first candidate, joined by " ### ".
QString joinLines(const QList<TextLine>& lines);
// The translation of each line from the answer to joinLines: the answer is cut at "###"; piece i
// (trimmed) belongs to line i. A line without a piece stays untranslated; extra pieces are dropped.
QMap<int, QString> splitTranslation(const QString& translated, int lineCount);

} // namespace vision
} // namespace lingora
