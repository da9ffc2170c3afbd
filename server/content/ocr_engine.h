// Text in an image with Tesseract (Debian's English and Simplified Chinese data): one engine for
// the server, loaded at the first image, one image at a time.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

namespace tesseract {
class TessBaseAPI;
}

namespace lingora::server {

class OcrEngine {
  public:
    static const QString kDataFolder;
    // Larger images are refused rather than decoded: a screen capture is far smaller.
    static constexpr qsizetype kMaxImageBytes = 16 * 1024 * 1024;
    // A small file may still decode to a huge picture (a PNG of one colour compresses to almost
    // nothing), and recognition needs memory and time in proportion to the pixels: the size in the
    // image's header is checked before it is decoded. 20 megapixels hold any screen and most photos.
    static constexpr qint64 kMaxImagePixels = 20'000'000;

    // The languages of kDataFolder among English and Simplified Chinese, English first.
    explicit OcrEngine(const QString& dataFolder = kDataFolder);
    ~OcrEngine();
    OcrEngine(const OcrEngine&) = delete;
    OcrEngine& operator=(const OcrEngine&) = delete;

    QStringList languages() const { return languages_; }
    // The image's text, lines joined with '\n'; empty when it shows none. Throws std::runtime_error
    // with a reason for a user when the image cannot be read or the engine cannot start. Blocks for
    // as long as the recognition takes (and loading the data, the first time): call it off gRPC's
    // threads. Thread-safe.
    QString read(const QByteArray& image);

  private:
    QString dataFolder_;
    QStringList languages_;
    std::mutex mutex_;
    std::unique_ptr<tesseract::TessBaseAPI> api_;
};

} // namespace lingora::server
