/*
 * Drives the picture screen from a picked file or a camera shot to translated boxes. Both ways in
 * end in load(), which prepares the picture, recognises its lines and then awaits translate().
 * Reading and recognition run on a worker, while the members are changed only in the code between
 * the awaits. After each await the coroutines check that the controller still exists, and load()
 * and translate() also compare their generation with generation_, so that a newer picture or
 * clear() makes them stop.
 */
#include "vision_controller.h"

#include "async.h"
#include "background.h"
#include "logging.h"
#include "notices.h"
#include "runtime.h"
#include "screen_call.h"
#include "translator_engine.h"

#include <QBuffer>
#include <QCamera>
#include <QFile>
#include <QImage>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPointer>

namespace lingora {

VisionController::VisionController(QObject* parent) : QObject(parent) {
    // Looked up once, in keeping with the CONSTANT properties: a camera plugged in later is not
    // noticed by this object.
    cameraAvailable_ = !QMediaDevices::videoInputs().isEmpty();
    if (!cameraAvailable_) cameraReason_ = QStringLiteral("没有找到摄像头，请从相册选择图片");
}

VisionController::~VisionController() {
    stopCamera();
}

QString VisionController::viewState() const {
    switch (state_) {
    case ViewState::idle:
        return QStringLiteral("idle");
    case ViewState::analyzing:
        return QStringLiteral("analyzing");
    case ViewState::translating:
        return QStringLiteral("translating");
    case ViewState::done:
        return QStringLiteral("done");
    }
    return {};
}

QVariantList VisionController::boxes() const {
    QVariantList out;
    for (int i = 0; i < lines_.size(); ++i) {
        const TextLine& line = lines_[i];
        QVariantMap box{{QStringLiteral("x"), line.box.x()},
                        {QStringLiteral("y"), line.box.y()},
                        {QStringLiteral("width"), line.box.width()},
                        {QStringLiteral("height"), line.box.height()},
                        {QStringLiteral("original"), line.text()}};
        const auto translation = translations_.constFind(i);
        if (translation != translations_.constEnd()) box.insert(QStringLiteral("translation"), *translation);
        // The box falls back to the original when its line has no translation, even while
        // translations are being shown.
        box.insert(QStringLiteral("text"),
                   showTranslation_ && translation != translations_.constEnd() ? *translation : line.text());
        out << box;
    }
    return out;
}

void VisionController::setState(ViewState state) {
    // busy is notified by the same signal, so both stay quiet when the state does not change.
    if (state == state_) return;
    state_ = state;
    emit viewStateChanged();
}

void VisionController::openFile(const QUrl& file) {
    screenCall("openFile", [&] {
        if (file.isEmpty()) return;
        spawn(pickFile(file.isLocalFile() ? file.toLocalFile() : file.toString()));
    });
}

// The path is taken by value because the coroutine outlives the call in openFile(); a reference
// could dangle after the first await.
QCoro::Task<void> VisionController::pickFile(QString path) {
    // Turns null if the controller is destroyed during an await. It must be tested before any
    // member is used.
    QPointer<VisionController> self(this);
    auto read = settle(onWorker<QByteArray>([path] { return vision::readImageFile(path); }));
    const auto out = co_await read;
    if (!self) co_return;
    if (out.error) {
        qCWarning(lcSession).noquote() << "Pick Image Error: " + out.errorText();
        Runtime::notices().showToast(out.errorText());
        setState(ViewState::idle);
        co_return;
    }
    co_await load(*out.value);
}

QCoro::Task<void> VisionController::load(QByteArray picture) {
    QPointer<VisionController> self(this);
    // Taking a new number makes every earlier load() or translate() fail its comparison at its
    // next check, so a slow old picture cannot overwrite this one.
    const quint64 generation = ++generation_;
    auto prepare =
        settle(onWorker<vision::PreparedImage>([picture] { return vision::prepareImage(picture); }));
    const auto prepared = co_await prepare;
    if (!self || generation != generation_ || prepared.error) co_return;
    image_ = prepared.value->bytes;
    imageSize_ = prepared.value->size;
    // prepareImage() gives no valid size when it returned the input unchanged; the size is then
    // taken from the bytes themselves.
    if (!imageSize_.isValid()) imageSize_ = QImage::fromData(image_).size();
    // A new file each time: the screen's image element would otherwise keep the previous one.
    imageSource_ = QUrl();
    // If the folder or the write fails, imageSource_ stays empty, but recognition still goes ahead
    // from the bytes in memory.
    if (pictures_.isValid()) {
        QFile file(pictures_.filePath(QStringLiteral("picture-%1.jpg").arg(++pictureCount_)));
        if (file.open(QIODevice::WriteOnly) && file.write(image_) == image_.size())
            imageSource_ = QUrl::fromLocalFile(file.fileName());
    }
    // The old lines go before imageChanged() is emitted, so their boxes are not laid over the new
    // picture.
    lines_.clear();
    translations_.clear();
    showTranslation_ = false;
    setState(ViewState::idle);
    emit imageChanged();
    emit linesChanged();

    setState(ViewState::analyzing);
    // The worker gets its own copy: image_ may be replaced or cleared on this side while
    // recognition runs.
    const QByteArray image = image_;
    auto recognise = settle(onWorker<QList<TextLine>>([image] { return vision::recognizeLines(image); }));
    const auto found = co_await recognise;
    if (!self || generation != generation_) co_return;
    if (found.error) {
        qCWarning(lcSession).noquote() << "OCR Error: " + found.errorText();
        Runtime::notices().showToast(found.errorText());
    } else {
        lines_ = *found.value;
    }
    // busy goes false here even when lines were found; translate() sets it again at once.
    setState(ViewState::idle);
    emit linesChanged();
    // The same number is passed on rather than a new one, so clear() or another picture also stops
    // the translation.
    if (!lines_.isEmpty()) co_await translate(generation);
}

// Sends all lines in one call and stores the pieces by line index. lines_ must stay as it was when
// joined, which the generation check after the await ensures.
QCoro::Task<void> VisionController::translate(quint64 generation) {
    QPointer<VisionController> self(this);
    setState(ViewState::translating);
    const QString joined = vision::joinLines(lines_);
    if (!joined.trimmed().isEmpty()) {
        // The screen's own target: what the user reads here is Chinese, whatever the session's is.
        auto call = settle(TranslatorEngine::instance().autoTranslator(joined, std::nullopt, std::nullopt,
                                                                       QStringLiteral("zh-cn")));
        const auto out = co_await call;
        if (!self || generation != generation_) co_return;
        if (out.error) {
            qCWarning(lcSession).noquote() << "Trans Error: " + out.errorText();
            // showTranslation_ is still false here, so after a failed call the boxes keep showing
            // the originals.
            setState(ViewState::done);
            co_return;
        }
        translations_ = vision::splitTranslation(out.value->value_or(QString()), int(lines_.size()));
    }
    showTranslation_ = true;
    emit linesChanged();
    setState(ViewState::done);
}

void VisionController::clear() {
    // Running work is not cancelled; it sees the changed number when it resumes and leaves the
    // emptied screen alone. pictureCount_ is not reset, so file names are not used twice.
    ++generation_;
    image_.clear();
    imageSize_ = QSize();
    imageSource_ = QUrl();
    lines_.clear();
    translations_.clear();
    showTranslation_ = false;
    setState(ViewState::idle);
    emit imageChanged();
    emit linesChanged();
}

void VisionController::toggleTranslation() {
    if (lines_.isEmpty()) return;
    showTranslation_ = !showTranslation_;
    // linesChanged() also announces showTranslation, and makes the boxes recompute their text.
    emit linesChanged();
}

// Starts the camera and returns; the rest happens in the signal handlers. camera_ doubles as the
// mark that a shot is under way, and stopCamera() clears it after a picture or an error.
void VisionController::takePhoto() {
    screenCall("takePhoto", [&] {
        if (!cameraAvailable_) {
            Runtime::notices().showToast(cameraReason_);
            return;
        }
        if (camera_) return; // a picture is being taken
        camera_ = std::make_unique<QCamera>(QMediaDevices::defaultVideoInput());
        capture_ = std::make_unique<QImageCapture>();
        session_ = std::make_unique<QMediaCaptureSession>();
        session_->setCamera(camera_.get());
        session_->setImageCapture(capture_.get());
        // The camera starts asynchronously, and a capture asked for before it is ready would fail,
        // so the shot waits for this signal.
        connect(capture_.get(), &QImageCapture::readyForCaptureChanged, this, [this](bool ready) {
            if (ready && capture_) capture_->capture();
        });
        connect(capture_.get(), &QImageCapture::imageCaptured, this, [this](int, const QImage& image) {
            QByteArray jpeg;
            QBuffer buffer(&jpeg);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "JPEG", 92);
            // Released after this signal has been delivered.
            QMetaObject::invokeMethod(
                this, [this] { stopCamera(); }, Qt::QueuedConnection);
            spawn(load(jpeg));
        });
        // Shared by the capture and camera errors, and copied into both handlers because it is a
        // local. Stopping is queued, as the object that emitted the error would otherwise be
        // deleted inside its own signal.
        const auto fail = [this](const QString& reason) {
            qCWarning(lcSession).noquote() << "Pick Image Error: " + reason;
            Runtime::notices().showToast(QStringLiteral("拍照失败：") + reason);
            QMetaObject::invokeMethod(
                this, [this] { stopCamera(); }, Qt::QueuedConnection);
        };
        connect(capture_.get(), &QImageCapture::errorOccurred, this,
                [fail](int, QImageCapture::Error, const QString& reason) { fail(reason); });
        connect(camera_.get(), &QCamera::errorOccurred, this,
                [fail](QCamera::Error, const QString& reason) { fail(reason); });
        camera_->start();
    });
}

// Can be called with no camera open, as the destructor does. The session goes first because it
// refers to the other two objects without owning them.
void VisionController::stopCamera() {
    if (camera_) camera_->stop();
    session_.reset();
    capture_.reset();
    camera_.reset();
}

} // namespace lingora
