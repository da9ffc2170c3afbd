/*
 * Reads the text in an image with Tesseract, using Leptonica to decode it. An image passes the
 * checks on size in bytes, header and pixel count before it is decoded, and only then is the lock
 * taken for recognition. The recogniser is shared by all calls on one engine and is loaded by the
 * first image that gets that far. Failures are thrown as std::runtime_error.
 */
#include "ocr_engine.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

#include <stdexcept>

Q_LOGGING_CATEGORY(lcOcr, "voxilo.ocr")

namespace lingora::server {
namespace {

// Lets a unique_ptr own a Leptonica image, so that it is released on every exit, exceptions
// included.
struct PixDeleter {
    void operator()(Pix* pix) const { pixDestroy(&pix); }
};

} // namespace

const QString OcrEngine::kDataFolder = QStringLiteral("/usr/share/tesseract-ocr/5/tessdata");

OcrEngine::OcrEngine(const QString& dataFolder) : dataFolder_(dataFolder) {
    // Leptonica reports an unreadable image on standard error; read() says so to the client instead.
    setMsgSeverity(L_SEVERITY_NONE);
    // The folder is looked at once, here; data installed later needs a new engine. Having none is
    // no error until an image is to be read.
    for (const char* language : {"eng", "chi_sim"}) {
        if (QFile::exists(
                QDir(dataFolder).filePath(QStringLiteral("%1.traineddata").arg(QLatin1String(language)))))
            languages_ << QLatin1String(language);
    }
}

OcrEngine::~OcrEngine() = default;

QString OcrEngine::read(const QByteArray& image) {
    if (image.isEmpty()) throw std::runtime_error("the image is empty");
    if (image.size() > kMaxImageBytes)
        throw std::runtime_error(QStringLiteral("the image is too large (at most %1 MiB)")
                                     .arg(kMaxImageBytes >> 20)
                                     .toStdString());
    const auto* data = reinterpret_cast<const l_uint8*>(image.constData());
    l_int32 format = 0, width = 0, height = 0, bitsPerSample = 0, samplesPerPixel = 0, colormap = 0;
    // The header alone gives the dimensions, so an oversized image is refused before memory for
    // its pixels is allocated; a small compressed file can unfold into a huge one.
    if (pixReadHeaderMem(data, size_t(image.size()), &format, &width, &height, &bitsPerSample,
                         &samplesPerPixel, &colormap) != 0 ||
        width <= 0 || height <= 0)
        throw std::runtime_error("the image cannot be read; send a PNG, JPEG, BMP or TIFF image");
    // Multiplied in 64 bits: 70000 × 70000 is 4.9 billion and would overflow 32.
    if (qint64(width) * qint64(height) > kMaxImagePixels)
        throw std::runtime_error(
            QStringLiteral("the image is too large: %1 × %2 pixels; at most %3 million pixels "
                           "are read (scale it down or crop it to the text)")
                .arg(width)
                .arg(height)
                .arg(kMaxImagePixels / 1'000'000)
                .toStdString());
    std::unique_ptr<Pix, PixDeleter> pix(pixReadMem(data, size_t(image.size())));
    // A readable header does not promise readable pixels, so decoding can still fail here.
    if (!pix) throw std::runtime_error("the image cannot be read; send a PNG, JPEG, BMP or TIFF image");

    // Recognition runs one image at a time, since SetImage, GetUTF8Text and Clear work on the
    // state of the one recogniser. Checks and decoding stay outside the lock and can run side by
    // side.
    std::lock_guard lock(mutex_);
    if (!api_) {
        if (languages_.isEmpty())
            throw std::runtime_error(
                QStringLiteral("text recognition has no language data in %1 (Debian's packages "
                               "tesseract-ocr-eng and tesseract-ocr-chi-sim install it)")
                    .arg(dataFolder_)
                    .toStdString());
        // Kept local until Init has succeeded: after a failure api_ is still empty, and the next
        // call tries again instead of using a half-loaded recogniser.
        auto api = std::make_unique<tesseract::TessBaseAPI>();
        const QByteArray folder = QFile::encodeName(dataFolder_);
        const QByteArray languages = languages_.join(QLatin1Char('+')).toLatin1();
        if (api->Init(folder.constData(), languages.constData(), tesseract::OEM_LSTM_ONLY) != 0)
            throw std::runtime_error("text recognition cannot load its language data");
        qCInfo(lcOcr) << "text recognition ready for" << languages_.join(QLatin1Char('+'));
        api_ = std::move(api);
    }
    api_->SetImage(pix.get());
    // Tesseract hands over an array made with new[], which the caller must free, hence char[].
    std::unique_ptr<char[]> text(api_->GetUTF8Text());
    // Drops this image and its results but keeps the language data loaded. It comes before the
    // null check, so a failed image is cleared as well.
    api_->Clear();
    if (!text) throw std::runtime_error("text recognition failed on this image");
    // Lines as they are, without the blank lines between blocks.
    QStringList lines;
    // An image without text gives an empty string, not an error.
    for (const QString& line : QString::fromUtf8(text.get()).split(QLatin1Char('\n'))) {
        if (!line.trimmed().isEmpty()) lines << line.trimmed();
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace lingora::server
