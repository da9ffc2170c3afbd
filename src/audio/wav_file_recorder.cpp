#include "wav_file_recorder.h"

#include "app_error.h"
#include "background.h"
#include "runtime.h"
#include "wav_file.h"

#include <QPointer>

namespace lingora {

namespace {
constexpr qsizetype bytesPerMs = AudioRecorder::chunkBytes / AudioRecorder::chunkMs;

qint64 nowMs() {
    return Runtime::clock().monotonicMs();
}
} // namespace

WavFileRecorder::WavFileRecorder(QString path, Pace pace) : path_(std::move(path)), pace_(pace) {}

WavFileRecorder::~WavFileRecorder() = default;

void WavFileRecorder::setReady(std::function<bool()> ready) {
    ready_ = std::move(ready);
}

QCoro::Task<void> WavFileRecorder::startStream(RecordConfig) {
    if (disposed_) throw AppError(QStringLiteral("the recorder has been released"));
    if (state() != RecorderState::stop) co_return;
    QPointer<WavFileRecorder> self(this);
    QByteArray pcm = co_await onWorker<QByteArray>([path = path_] { return readWavPcm(path); });
    if (!self || disposed_ || state() != RecorderState::stop) co_return;
    pcm_ = std::move(pcm);
    at_ = 0;
    meter_.reset();
    awaitingConsumer_ = false;
    originMs_ = nowMs();
    setState(RecorderState::record);
    scheduleNext();
}

void WavFileRecorder::scheduleNext() {
    if (state() != RecorderState::record) return;
    if (pace_ == Pace::realTime) {
        // The chunk is due when the last of its audio would have been captured.
        const qsizetype end = std::min(at_ + chunkBytes, pcm_.size());
        const qint64 dueMs = originMs_ + end / bytesPerMs;
        timer_.startOnce(std::max<qint64>(0, dueMs - nowMs()), [this] { emitNext(); });
        return;
    }
    if (awaitingConsumer_) return;
    timer_.startOnce(0, [this] {
        if (ready_ && !ready_()) {
            timer_.startOnce(gatePollMs, [this] { scheduleNext(); });
            return;
        }
        emitNext();
    });
}

void WavFileRecorder::emitNext() {
    if (state() != RecorderState::record) return;
    if (at_ >= pcm_.size()) {
        finish();
        return;
    }
    const QByteArray piece = pcm_.mid(at_, chunkBytes);
    at_ += piece.size();
    awaitingConsumer_ = pace_ == Pace::fast;
    const std::optional<double> level = meter_.add(piece);
    emit chunk(piece);
    if (disposed_) return;
    if (level) emit amplitude(*level);
    if (state() == RecorderState::stop) return; // stopped by whoever took the chunk
    if (at_ >= pcm_.size())
        finish();
    else
        scheduleNext();
}

void WavFileRecorder::finish() {
    timer_.cancel();
    setState(RecorderState::stop);
    emit inputEnded();
}

void WavFileRecorder::pause() {
    if (state() != RecorderState::record) return;
    timer_.cancel();
    pausedAtMs_ = nowMs();
    setState(RecorderState::pause);
}

void WavFileRecorder::resume() {
    if (state() != RecorderState::pause) return;
    originMs_ += nowMs() - pausedAtMs_;
    setState(RecorderState::record);
    scheduleNext();
}

void WavFileRecorder::chunkConsumed() {
    if (pace_ != Pace::fast || !awaitingConsumer_) return;
    awaitingConsumer_ = false;
    scheduleNext();
}

QCoro::Task<void> WavFileRecorder::stop() {
    timer_.cancel();
    setState(RecorderState::stop);
    co_return;
}

void WavFileRecorder::dispose() {
    disposed_ = true;
    timer_.cancel();
    pcm_.clear();
    blockSignals(true); // nothing is emitted after this, not even the state change
    setState(RecorderState::stop);
}

} // namespace lingora
