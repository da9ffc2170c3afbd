/*
 * Turns picture bytes into text lines with boxes, and packs those lines into one string for
 * translation and back. prepareImage() turns the pixels upright and recognizeLines() then reads
 * them as stored, so the boxes fit the prepared picture. Both decode through the same size-checked
 * helper, but prepareImage() swallows a failure and hands the input back, whereas recognizeLines()
 * throws it with a text for the user. A line's position in the list is the key that ties it to its
 * piece of the translation.
 */
#include "text_recognizer.h"

#include "app_error.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <memory>

namespace lingora::vision {

namespace {

const QString dataFolder = QStringLiteral("/usr/share/tesseract-ocr/5/tessdata");

QString tooLargeText(QSize size) {
    return QStringLiteral("图片太大（%1 × %2 像素），最多识别 %3 百万像素的图片")
        .arg(size.width())
        .arg(size.height())
        .arg(maxImagePixels / 1'000'000);
}

// The decoded picture, bounded by the size its header states.
QImage decode(const QByteArray& bytes, bool autoTransform) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(autoTransform);
    // size() comes from the header, before any pixels are decoded. The product is taken in 64 bits
    // because 60000 × 60000 does not fit an int; 8000 × 6000 is 48 million and is refused.
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > maxImagePixels)
        throw AppError(tooLargeText(size));
    QImage image = reader.read();
    if (image.isNull())
        throw AppError(QStringLiteral("图片无法识别：文件不是可读取的图片（%1）").arg(reader.errorString()));
    // Checked again on the result, since a format may give no size in its header.
    if (qint64(image.width()) * image.height() > maxImagePixels) throw AppError(tooLargeText(image.size()));
    return image;
}

struct PixDeleter {
    void operator()(Pix* pix) const { pixDestroy(&pix); }
};

// Lists only the languages whose data file is installed, so that one of the two is enough to go
// on.
QStringList languages() {
    QStringList out;
    for (const char* language : {"eng", "chi_sim"}) {
        if (QFile::exists(
                QDir(dataFolder).filePath(QStringLiteral("%1.traineddata").arg(QLatin1String(language)))))
            out << QLatin1String(language);
    }
    return out;
}

} // namespace

QByteArray readImageFile(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) throw AppError(QStringLiteral("找不到图片：%1").arg(path));
    if (!info.isFile()) throw AppError(QStringLiteral("不是图片文件：%1").arg(path));
    if (info.size() > maxImageBytes)
        throw AppError(QStringLiteral("图片文件太大（%1 MiB），最多 %2 MiB")
                           .arg(info.size() >> 20)
                           .arg(maxImageBytes >> 20));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("无法读取图片：%1").arg(file.errorString()));
    // The read has its own bound, in case the file has grown since its size was checked.
    return file.read(maxImageBytes + 1).left(maxImageBytes);
}

PreparedImage prepareImage(const QByteArray& file) {
    try {
        const QImage image = decode(file, true);
        PreparedImage out;
        QBuffer buffer(&out.bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "JPEG", 92)) return {file, QSize()};
        out.size = image.size();
        return out;
    } catch (const AppError&) {
        // The error is dropped here because recognizeLines() decodes the same bytes again and
        // reports the reason then.
        return {file, QSize()};
    }
}

QList<TextLine> recognizeLines(const QByteArray& bytes) {
    if (bytes.isEmpty()) throw AppError(QStringLiteral("图片是空的"));
    if (bytes.size() > maxImageBytes)
        throw AppError(QStringLiteral("图片文件太大，最多 %1 MiB").arg(maxImageBytes >> 20));
    // No orientation is applied here: prepareImage() has already done it. Format_RGB888 gives the
    // 3 bytes per pixel that SetImage() is told below.
    QImage image = decode(bytes, false).convertToFormat(QImage::Format_RGB888);
    // Recognition works on a bounded picture; its boxes are scaled back to the original pixels.
    double scale = 1.0;
    const int side = std::max(image.width(), image.height());
    if (side > maxRecognitionSide) {
        // An 8000 × 4000 picture gives scale 2 and is read at 4000 × 2000. At 4000 or less on the
        // longer side, scale stays 1 and the pixels are untouched.
        scale = double(side) / maxRecognitionSide;
        image = image.scaled(image.size() / scale, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    const QStringList langs = languages();
    if (langs.isEmpty())
        throw AppError(QStringLiteral("文字识别缺少语言数据（%1；Debian 软件包 tesseract-ocr-eng 和 "
                                      "tesseract-ocr-chi-sim 提供）")
                           .arg(dataFolder));
    tesseract::TessBaseAPI api;
    const QByteArray folder = QFile::encodeName(dataFolder);
    // With both languages installed this is "eng+chi_sim", the form in which Tesseract takes
    // several.
    const QByteArray lang = langs.join(QLatin1Char('+')).toLatin1();
    if (api.Init(folder.constData(), lang.constData(), tesseract::OEM_LSTM_ONLY) != 0)
        throw AppError(QStringLiteral("文字识别无法加载语言数据"));
    // Qt pads each row to a multiple of 4 bytes, so the row length must be passed: 101 pixels take
    // 304 bytes, not 303.
    api.SetImage(image.constBits(), image.width(), image.height(), 3, int(image.bytesPerLine()));
    // Raw pixels carry no resolution, so one is stated; it has to follow SetImage().
    api.SetSourceResolution(300);
    if (api.Recognize(nullptr) != 0) throw AppError(QStringLiteral("文字识别失败"));
    QList<TextLine> lines;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it) return lines;
    do {
        // A continue in this loop still evaluates the condition below, so the iterator moves on.
        if (it->Empty(tesseract::RIL_TEXTLINE)) continue;
        // Tesseract allocates the text with new[] and leaves it to the caller to free.
        std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
        const QString line = text ? QString::fromUtf8(text.get()).trimmed() : QString();
        if (line.isEmpty()) continue;
        int left = 0, top = 0, right = 0, bottom = 0;
        if (!it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom)) continue;
        TextLine out;
        // Tesseract's right and bottom lie one past the box, while QRect's corner is inside it,
        // hence the -1. At scale 2, left 100 and right 300 become 200 and 599, a width of 400.
        out.box = QRect(QPoint(qRound(left * scale), qRound(top * scale)),
                        QPoint(qRound(right * scale) - 1, qRound(bottom * scale) - 1));
        out.candidates << line;
        lines << out;
    } while (it->Next(tesseract::RIL_TEXTLINE));
    api.End();
    return lines;
}

QString joinLines(const QList<TextLine>& lines) {
    QStringList texts;
    for (const TextLine& line : lines)
        texts << line.text();
    return texts.join(QStringLiteral(" ### "));
}

QMap<int, QString> splitTranslation(const QString& translated, int lineCount) {
    QMap<int, QString> out;
    // Cut without the spaces that joinLines() adds, so an answer that lost them still splits;
    // trimming removes those that remain.
    const QStringList pieces = translated.split(QStringLiteral("###"));
    for (int i = 0; i < std::min(int(pieces.size()), lineCount); ++i)
        out.insert(i, pieces[i].trimmed());
    return out;
}

} // namespace lingora::vision
