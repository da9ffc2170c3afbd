#include "image_screen_transcribe_controller.h"

#include "async.h"
#include "logging.h"
#include "runtime.h"
#include "storage.h"

namespace lingora {

ImageScreenTranscribeController::ImageScreenTranscribeController(ScreenSessionEnvironment env)
    : ScreenSessionController(std::move(env)) {}

QVariantList ImageScreenTranscribeController::modes() {
    auto mode = [](const QString& title, const QString& subtitle) {
        return QVariantMap{{QStringLiteral("title"), title}, {QStringLiteral("subtitle"), subtitle}};
    };
    return {mode(comicMode, QStringLiteral("适用小说和漫画场景")),
            mode(filmMode, QStringLiteral("适用于有字幕的视频场景")),
            mode(gameMode, QStringLiteral("适用于有字幕的游戏场景")),
            mode(copyModeTitle, QStringLiteral("适用于可复制文本场景"))};
}

void ImageScreenTranscribeController::setMode(const QString& title) {
    if (title != comicMode && title != filmMode && title != gameMode && title != copyModeTitle) {
        qCWarning(lcSession).noquote() << "Unknown screen-text mode" << title;
        return;
    }
    mode_ = title;
    emit modeChanged();
}

void ImageScreenTranscribeController::initVariant() {
    // Without a voice line a network change only matters to the OCR calls, which report their own.
    connectivitySub_ = Runtime::bus().on<ConnectivityChangedEvent>([](const ConnectivityChangedEvent& e) {
        qCInfo(lcSession).noquote() << "Network" << (e.connected ? "up" : "down");
    });
    dataSub_ = capture_.listen([this](const QByteArray& image) { onImage(image); });
}

QCoro::Task<bool> ImageScreenTranscribeController::startCapture() {
    return capture_.startScreenRecording();
}

bool ImageScreenTranscribeController::pressWithoutCapture() {
    if (!copyMode()) return false;
    setCapturing(!capturing());
    if (capturing()) {
        if (env_.openSubtitles) env_.openSubtitles();
        if (sections().isEmpty()) startRecording();
    }
    return true;
}

void ImageScreenTranscribeController::onCaptureSecond() {
    if (!copyMode() || !env_.clipboardText) return;
    QString text = env_.clipboardText();
    if (text == QStringLiteral("null")) text.clear();
    if (isBlank(text) || text == lastClipboardText_) return;
    sectionAdd();
    lastClipboardText_ = text;
    publishText(text);
}

void ImageScreenTranscribeController::onImage(const QByteArray& image) {
    // A frame before the session has its first section has nowhere to go.
    if (image.isEmpty() || closed_ || sections().isEmpty() || !env_.recognizeImage) return;
    if (inFlight_ >= maxFramesInFlight) {
        qCDebug(lcSession).noquote() << "OCR busy: a screen frame skipped";
        return;
    }
    // The mode is taken now: a frame sent before a mode change keeps the mode it was sent with.
    spawn(recognize(image, mode_, nextFrame_++));
}

QCoro::Task<void> ImageScreenTranscribeController::recognize(QByteArray image, QString desc, qint64 frame) {
    std::weak_ptr<bool> alive = alive_;
    ++inFlight_;
    ++framesSent_;
    auto call = settle(env_.recognizeImage(std::move(image), desc));
    const auto out = co_await call;
    if (alive.expired()) co_return;
    --inFlight_;
    if (closed_) co_return;
    if (out.error) {
        qCDebug(lcSession).noquote() << "Screen text not read:" << out.errorText();
        co_return;
    }
    // Answers may come back out of order: an older screen must not replace newer text.
    if (frame < lastPublishedFrame_) co_return;
    lastPublishedFrame_ = frame;
    publishText(*out.value);
}

QCoro::Task<void> ImageScreenTranscribeController::closeVariant() {
    dataSub_.cancel();
    connectivitySub_.cancel();
    co_return;
}

} // namespace lingora
