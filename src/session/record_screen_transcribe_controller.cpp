#include "record_screen_transcribe_controller.h"

#include "app_error.h"
#include "async.h"
#include "audio_streaming_client.h"
#include "file_util.h"
#include "logging.h"
#include "notices.h"
#include "recording_sink.h"
#include "runtime.h"

#include <QFile>

namespace lingora {

RecordScreenTranscribeController::RecordScreenTranscribeController(ScreenSessionEnvironment env)
    : ScreenSessionController(std::move(env)) {}

RecordScreenTranscribeController::~RecordScreenTranscribeController() {
    if (audioClient_) audioClient_->clean();
}

void RecordScreenTranscribeController::initVariant() {
    audioClient_ = env_.makeClient();
    connectivitySub_ = Runtime::bus().on<ConnectivityChangedEvent>([this](const ConnectivityChangedEvent& e) {
        const bool up = e.connected;
        later(1000, [this, up] {
            if (!up) {
                latencyMs_ = 9999;
                emit latencyChanged();
                signal({QStringLiteral("timestamp")});
            }
            if (audioClient_) audioClient_->netWorkChange();
        });
    });
    dataSub_ = capture_.listen([this](const QByteArray& pcm) { onChunk(pcm); });
}

QCoro::Task<bool> RecordScreenTranscribeController::startCapture() {
    return capture_.startRecording();
}

void RecordScreenTranscribeController::openRecording() {
    closeRecording();
    audioFileName_ = QStringLiteral("audio_%1.pcm").arg(Runtime::clock().nowMs());
    recordingPath_ = FileUtil::recordingPath(audioFileName_).value_or(QString());
    try {
        fileSink_ = std::make_unique<RecordingSink>(audioFileName_, RecordingSink::Mode::Overwrite);
    } catch (const AppError& e) {
        // Without a file the session still transcribes; the user is told the recording is not kept.
        qCWarning(lcSession).noquote() << "Cannot open the recording file:" << e.text();
        Runtime::notices().showToast(QStringLiteral("无法保存录音文件：") + e.text());
        audioFileName_.clear();
        recordingPath_.clear();
    }
}

void RecordScreenTranscribeController::closeRecording() {
    if (!fileSink_) return;
    try {
        fileSink_->flush();
    } catch (const AppError& e) {
        qCWarning(lcSession).noquote() << "Flushing the recording failed:" << e.text();
    }
    fileSink_->close();
    fileSink_.reset();
}

void RecordScreenTranscribeController::onChunk(const QByteArray& pcm) {
    // An empty event carries no audio: it must neither count as recorded nor shift the replay.
    if (pcm.isEmpty() || closed_) return;
    chunkQueue_.push_back(pcm);
    if (!pumping_) spawn(pumpChunks());
}

// Chunks are handled strictly in order: each send is awaited before the next chunk starts.
QCoro::Task<void> RecordScreenTranscribeController::pumpChunks() {
    std::weak_ptr<bool> alive = alive_;
    pumping_ = true;
    while (!chunkQueue_.empty()) {
        const QByteArray chunk = std::move(chunkQueue_.front());
        chunkQueue_.pop_front();
        auto client = audioClient_;
        const bool up = client && client->connected();
        if (const auto buffer = replay_.bufferFor(chunk, up)) {
            auto send = settle(client->sendAudio(*buffer, sessionId(),
                                                 QString::fromStdString(transcribeLang_.transcribecode())));
            const auto sent = co_await send;
            if (alive.expired()) co_return;
            if (sent.error) qCDebug(lcSession).noquote() << "Sending audio failed:" << sent.errorText();
        }
        writeRecording(chunk);
    }
    pumping_ = false;
}

void RecordScreenTranscribeController::writeRecording(const QByteArray& pcm) {
    if (!fileSink_) return;
    try {
        fileSink_->write(pcm);
        bytesRecorded_ += pcm.size();
    } catch (const AppError& e) {
        // A full disk or a lost folder: what was written stays; say so once.
        qCWarning(lcSession).noquote() << "Writing the recording failed:" << e.text();
        Runtime::notices().showToast(QStringLiteral("录音文件写入失败：") + e.text());
        fileSink_.reset();
    }
}

void RecordScreenTranscribeController::discardUnsaved() {
    // Leaving without saving: no note points at the recording, nothing would ever read or remove it.
    if (note().id || recordingPath_.isEmpty()) return;
    QFile file(recordingPath_);
    if (file.exists() && !file.remove())
        qCWarning(lcSession).noquote()
            << "Cannot remove the unsaved recording" << recordingPath_ << file.errorString();
}

QCoro::Task<void> RecordScreenTranscribeController::closeVariant() {
    std::weak_ptr<bool> alive = alive_;
    dataSub_.cancel();
    connectivitySub_.cancel();
    if (auto client = audioClient_) {
        client->clean();
        auto close = settle(client->closeStream());
        co_await close;
        auto down = settle(client->shutdown());
        co_await down;
        if (alive.expired()) co_return;
    }
}

void RecordScreenTranscribeController::onSpokenLanguageChanged() {
    if (audioClient_) audioClient_->scheduleReconnect();
}

bool RecordScreenTranscribeController::connected() const {
    return audioClient_ && audioClient_->connected();
}

QString RecordScreenTranscribeController::endpoint() const {
    return audioClient_ ? audioClient_->endpoint() : QString();
}

QString RecordScreenTranscribeController::transportName() const {
    return audioClient_ ? QString::fromLatin1(transportModeName(audioClient_->mode())) : QString();
}

} // namespace lingora
