/*
 * Plays the audio part of a WAV file as a chain of timer steps: scheduleNext() decides when the
 * next chunk is due, and emitNext() reads it, emits it and schedules again. In real time the due
 * moment comes from the clock; in fast pace the chain waits for chunkConsumed() and for the gate.
 * The chain runs only in the record state, so pausing or stopping breaks it and resume() takes it
 * up again. The end of the audio leads to finish(), a failed read to failed().
 */
#include "wav_file_recorder.h"

#include "app_error.h"
#include "background.h"
#include "runtime.h"
#include "wav_file.h"

#include <QFile>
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
    // Only the headers are read here; the audio is read chunk by chunk as it is played, so that an
    // hour-long file does not sit in memory.
    const WavData data = co_await onWorker<WavData>([path = path_] { return locateWavData(path); });
    // The worker's answer comes later: meanwhile the recorder may have been destroyed or disposed,
    // or an overlapping start may have got here first.
    if (!self || disposed_ || state() != RecorderState::stop) co_return;
    auto file = std::make_unique<QFile>(path_);
    if (!file->open(QIODevice::ReadOnly) || !file->seek(data.offset))
        throw AppError(QStringLiteral("cannot read ") + path_);
    file_ = std::move(file);
    dataBytes_ = data.bytes;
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
        const qint64 end = std::min<qint64>(at_ + chunkBytes, dataBytes_);
        // Due times count from the origin and not from the previous chunk, so delays do not add
        // up, and a late chunk gets a delay of 0. At 32 bytes per millisecond, audio ending at
        // byte 6400 is due 200 ms after the origin.
        const qint64 dueMs = originMs_ + end / bytesPerMs;
        timer_.startOnce(std::max<qint64>(0, dueMs - nowMs()), [this] { emitNext(); });
        return;
    }
    if (awaitingConsumer_) return;
    timer_.startOnce(0, [this] {
        // While the gate is closed this polls by way of scheduleNext(); pause() cancels the
        // polling and resume() starts it again.
        if (ready_ && !ready_()) {
            timer_.startOnce(gatePollMs, [this] { scheduleNext(); });
            return;
        }
        emitNext();
    });
}

void WavFileRecorder::emitNext() {
    if (state() != RecorderState::record) return;
    // Reached at once for a file with no samples: inputEnded() follows without a single chunk.
    if (at_ >= dataBytes_) {
        finish();
        return;
    }
    const QByteArray piece = file_->read(std::min<qint64>(chunkBytes, dataBytes_ - at_));
    if (piece.isEmpty()) {
        // The file was cut short or removed while it played.
        timer_.cancel();
        setState(RecorderState::stop);
        emit failed(QStringLiteral("cannot read ") + path_);
        return;
    }
    at_ += piece.size();
    // Set before the emit, because a listener may call chunkConsumed() from its handler; setting
    // it afterwards would undo that call and stall playback.
    awaitingConsumer_ = pace_ == Pace::fast;
    const std::optional<double> level = meter_.add(piece);
    emit chunk(piece);
    if (disposed_) return;
    if (level) emit amplitude(*level);
    if (state() == RecorderState::stop) return; // stopped by whoever took the chunk
    // The last chunk ends the input immediately, without waiting for chunkConsumed().
    if (at_ >= dataBytes_)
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
    // Started at 1000, paused at 1500 and resumed at 1800, the origin becomes 1300, so a chunk
    // that was due at 1600 is now due at 1900.
    originMs_ += nowMs() - pausedAtMs_;
    setState(RecorderState::record);
    scheduleNext();
}

void WavFileRecorder::chunkConsumed() {
    if (pace_ != Pace::fast || !awaitingConsumer_) return;
    // While paused only the flag is cleared, as scheduleNext() returns at once; resume() then goes
    // on with the next chunk.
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
    file_.reset();
    blockSignals(true); // nothing is emitted after this, not even the state change
    setState(RecorderState::stop);
}

} // namespace lingora
