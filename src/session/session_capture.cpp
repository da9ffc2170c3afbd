#include "session_capture.h"

#include "async.h"
#include "audio_streaming_client.h"
#include "file_util.h"
#include "logging.h"
#include "notices.h"
#include "runtime.h"

#include <QFile>
#include <QFileInfo>

namespace lingora {

SessionCapture::SessionCapture(std::unique_ptr<AudioRecorder> source, RecordingSink::Mode fileMode)
    : source_(std::move(source)), fileMode_(fileMode) {}

SessionCapture::~SessionCapture() {
    *alive_ = false;
    alive_.reset();
    disconnect(chunkConnection_);
    if (source_) source_->dispose();
}

void SessionCapture::openFile(const QString& existingName) {
    audioFileName_ = !existingName.trimmed().isEmpty()
                         ? existingName
                         : QStringLiteral("audio_%1.pcm").arg(Runtime::clock().nowMs());
    try {
        // What the file holds already belongs to the stored note (a continued one); only what this
        // session adds can be discarded.
        recordingPath_ = FileUtil::recordingPath(audioFileName_).value_or(QString());
        savedAudioBytes_ = recordingPath_.isEmpty() || fileMode_ == RecordingSink::Mode::Overwrite
                               ? 0
                               : QFileInfo(recordingPath_).size();
        fileSink_ = std::make_unique<RecordingSink>(audioFileName_, fileMode_);
    } catch (const AppError& e) {
        // Without a file the session still transcribes; the user is told the recording is not kept.
        qCWarning(lcSession).noquote() << "Cannot open the recording file:" << e.text();
        Runtime::notices().showToast(QStringLiteral("无法保存录音文件：") + e.text());
        fileFailed_ = true;
    }
}

QCoro::Task<void> SessionCapture::start(RecordConfig config) {
    if (!source_) co_return;
    disconnect(chunkConnection_);
    chunkConnection_ =
        connect(source_.get(), &AudioRecorder::chunk, this, [this](const QByteArray& pcm) { onChunk(pcm); });
    auto starting = source_->startStream(config);
    co_await starting;
}

void SessionCapture::pause() {
    clearWindow();
    if (source_) source_->pause();
}

void SessionCapture::resume() {
    if (source_) source_->resume();
}

QCoro::Task<void> SessionCapture::stop() {
    std::weak_ptr<bool> alive = alive_;
    if (source_) {
        auto stopping = settle(source_->stop());
        co_await stopping;
        if (alive.expired()) co_return;
    }
    // Chunks captured before the stop are still sent and written.
    while (pumping_) {
        co_await DelayAwaiter{10};
        if (alive.expired()) co_return;
    }
}

QCoro::Task<void> SessionCapture::shutdown() {
    std::weak_ptr<bool> alive = alive_;
    disconnect(chunkConnection_);
    if (source_) {
        auto stopping = settle(source_->stop());
        co_await stopping;
        if (alive.expired()) co_return;
        source_->dispose();
    }
    closeFile();
}

void SessionCapture::onChunk(const QByteArray& pcm) {
    chunkQueue_.push_back(pcm);
    if (!pumping_) spawn(pumpChunks());
}

// Chunks are handled strictly in order: each send is awaited before the next chunk starts.
QCoro::Task<void> SessionCapture::pumpChunks() {
    std::weak_ptr<bool> alive = alive_;
    pumping_ = true;
    while (!chunkQueue_.empty()) {
        const QByteArray chunk = std::move(chunkQueue_.front());
        chunkQueue_.pop_front();
        auto client = client_;
        const bool connected = client && client->connected();
        if (const auto buffer = replay_.bufferFor(chunk, connected)) {
            auto send = settle(client->sendAudio(*buffer, sessionId_, languageCode_));
            const auto sent = co_await send;
            if (alive.expired()) co_return;
            if (sent.error) qCDebug(lcSession).noquote() << "Sending audio failed:" << sent.errorText();
        }
        writeRecording(chunk);
        if (source_) source_->chunkConsumed();
    }
    pumping_ = false;
}

void SessionCapture::writeRecording(const QByteArray& pcm) {
    bytesRecorded_ += pcm.size();
    if (!fileSink_) return;
    try {
        fileSink_->write(pcm);
    } catch (const AppError& e) {
        // A full disk or a lost folder: what was written stays; say so once.
        qCWarning(lcSession).noquote() << "Writing the recording failed:" << e.text();
        if (!fileFailed_) Runtime::notices().showToast(QStringLiteral("录音文件写入失败：") + e.text());
        fileFailed_ = true;
        fileSink_.reset();
    }
}

void SessionCapture::closeFile() {
    if (!fileSink_) return;
    try {
        fileSink_->flush();
    } catch (const AppError& e) {
        qCWarning(lcSession).noquote() << "Flushing the recording failed:" << e.text();
    }
    fileSink_->close();
    fileSink_.reset();
}

qint64 SessionCapture::recordedFileBytes() {
    if (recordingPath_.isEmpty()) return 0;
    if (fileSink_) {
        try {
            fileSink_->flush();
        } catch (const AppError& e) {
            qCWarning(lcSession).noquote() << "Flushing the recording failed:" << e.text();
        }
    }
    return QFileInfo(recordingPath_).size();
}

void SessionCapture::discardUnsavedAudio(bool noteStored) {
    if (recordingPath_.isEmpty()) return;
    QFile file(recordingPath_);
    if (!file.exists()) return;
    if (!noteStored && savedAudioBytes_ == 0) {
        // No note points at this file: nothing would ever read or remove it.
        if (file.remove())
            qCInfo(lcSession).noquote() << "Removed the recording of an unsaved note:" << recordingPath_;
        else
            qCWarning(lcSession).noquote()
                << "Cannot remove the unsaved recording" << recordingPath_ << file.errorString();
        return;
    }
    const qint64 size = file.size();
    if (size <= savedAudioBytes_) return;
    // The stored transcript and duration end here; audio past it would shift the sections of the
    // note's next continuation.
    if (file.resize(savedAudioBytes_))
        qCInfo(lcSession).noquote() << "Discarded" << size - savedAudioBytes_ << "unsaved bytes of"
                                    << recordingPath_;
    else
        qCWarning(lcSession).noquote() << "Cannot cut the recording" << recordingPath_ << "back to"
                                       << savedAudioBytes_ << "bytes:" << file.errorString();
}

} // namespace lingora
