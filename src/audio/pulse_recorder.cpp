/*
 * Brings what PulseCapture reports on its own thread to the event loop and keeps the recorder's
 * state there. startStream() creates a capture and waits on a PulseOpening until the outcome is
 * posted; chunks and failures are posted with the capture's generation number and reach deliver()
 * and lose(). Those two ignore a number that is no longer current, which is how stop(), lose() and
 * dispose() cut off late arrivals by advancing generation_.
 */
#include "pulse_recorder.h"

#include "app_error.h"
#include "background.h"
#include "pulse_capture.h"

#include <QPointer>

#include <pulse/def.h>
#include <pulse/error.h>

#include <coroutine>

namespace lingora {

// The outcome of opening a capture, handed from the capture thread to startStream.
struct PulseOpening {
    static constexpr int cancelled = -1;
    bool done = false;
    int error = 0;
    std::coroutine_handle<> waiter;

    // The first outcome wins, so a cancellation posted after the real result changes nothing.
    // finish() may come before anyone waits: then there is no handle to resume and await_ready()
    // sees done. The handle is taken out before resuming so that it is used once.
    void finish(int paError) {
        if (done) return;
        done = true;
        error = paError;
        if (auto h = std::exchange(waiter, {})) h.resume();
    }
};

namespace {

struct OpeningAwaiter {
    std::shared_ptr<PulseOpening> opening;
    bool await_ready() const noexcept { return opening->done; }
    void await_suspend(std::coroutine_handle<> h) { opening->waiter = h; }
    void await_resume() const noexcept {}
};

// Resumes on the event loop after everything already posted to it.
struct AfterQueued {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const {
        postToLoop([h] { h.resume(); });
    }
    void await_resume() const noexcept {}
};

QString paText(int paError) {
    return QString::fromUtf8(pa_strerror(paError));
}

} // namespace

// Codes are grouped by what the user can do about them. systemAudio matters only for a missing
// device, which is then an output and not a microphone.
QString captureOpenErrorText(int paError, bool systemAudio) {
    switch (paError) {
    case PA_ERR_ACCESS:
    case PA_ERR_AUTHKEY:
        return QStringLiteral("没有录音权限：音频服务拒绝了录音（%1）").arg(paText(paError));
    case PA_ERR_BUSY:
        return QStringLiteral("录音设备被占用：请关闭正在使用它的程序后再试（%1）").arg(paText(paError));
    case PA_ERR_NOENTITY:
        return (systemAudio ? QStringLiteral("没有可用的录音设备：找不到播放声音的输出设备（%1）")
                            : QStringLiteral("没有可用的录音设备：找不到麦克风（%1）"))
            .arg(paText(paError));
    case PA_ERR_CONNECTIONREFUSED:
    case PA_ERR_INVALIDSERVER:
    case PA_ERR_CONNECTIONTERMINATED:
    case PA_ERR_TIMEOUT:
    case PA_ERR_PROTOCOL:
    case PA_ERR_VERSION:
        return QStringLiteral("没有可用的录音设备：连接不上音频服务（%1）").arg(paText(paError));
    default:
        return QStringLiteral("无法打开录音设备（%1）").arg(paText(paError));
    }
}

QString captureFailureText(int paError) {
    return QStringLiteral("录音中断（%1）").arg(paText(paError));
}

PulseRecorder::PulseRecorder() = default;

PulseRecorder::~PulseRecorder() {
    dispose();
}

QCoro::Task<void> PulseRecorder::startStream(RecordConfig config) {
    if (disposed_) throw AppError(QStringLiteral("the recorder has been released"));
    // While a capture is still opening the state is stop but capture_ is set, so a second start
    // returns without effect.
    if (state() != RecorderState::stop || capture_) co_return;
    const quint64 generation = ++generation_;
    QPointer<PulseRecorder> self(this);
    auto opening = std::make_shared<PulseOpening>();
    PulseCapture::Handlers handlers;
    // This handler holds the opening and not the recorder, so that the waiting coroutine is
    // resumed and can finish even when the recorder has been destroyed.
    handlers.opened = [opening](int paError) {
        postToLoop([opening, paError] { opening->finish(paError); });
    };
    // self is only looked at inside the posted function, on the event loop, because a QPointer
    // checked on the capture thread could go stale before its use.
    handlers.chunk = [self, generation](QByteArray pcm) {
        postToLoop([self, generation, pcm = std::move(pcm)] {
            if (self) self->deliver(generation, pcm);
        });
    };
    handlers.failed = [self, generation](int paError) {
        postToLoop([self, generation, paError] {
            if (self) self->lose(generation, paError);
        });
    };
    capture_ = std::make_unique<PulseCapture>(config, std::move(handlers));
    opening_ = opening;
    // Nobody waits on the opening yet, so the cancellation that closeCapture() posts resumes
    // nothing.
    if (const int paError = capture_->open()) {
        closeCapture();
        throw AppError(captureOpenErrorText(paError, config.recordSystemAudio));
    }
    OpeningAwaiter awaiter{opening};
    co_await awaiter;
    // Released, stopped or destroyed while the capture was opening: nothing to start.
    if (!self || generation_ != generation || opening->error == PulseOpening::cancelled) co_return;
    if (opening->error) {
        closeCapture();
        throw AppError(captureOpenErrorText(opening->error, config.recordSystemAudio));
    }
    // With opening_ gone, a later closeCapture() has no opening left to cancel.
    opening_.reset();
    meter_.reset();
    setState(RecorderState::record);
}

void PulseRecorder::deliver(quint64 generation, const QByteArray& pcm) {
    if (generation != generation_ || state() != RecorderState::record) return;
    // The level is taken before the chunk is emitted, as a listener may dispose the recorder while
    // handling it.
    const std::optional<double> level = meter_.add(pcm);
    emit chunk(pcm);
    if (level && !disposed_) emit amplitude(*level);
}

void PulseRecorder::lose(quint64 generation, int paError) {
    if (generation != generation_ || state() == RecorderState::stop) return;
    // The capture is closed and the state is stop before failed() goes out, so a listener can
    // start again from its handler.
    closeCapture();
    ++generation_;
    setState(RecorderState::stop);
    emit failed(captureFailureText(paError));
}

void PulseRecorder::pause() {
    if (state() != RecorderState::record) return;
    if (capture_) capture_->setCorked(true); // none while stop() delivers the last chunks
    setState(RecorderState::pause);
}

void PulseRecorder::resume() {
    if (state() != RecorderState::pause) return;
    if (capture_) capture_->setCorked(false);
    setState(RecorderState::record);
}

QCoro::Task<void> PulseRecorder::stop() {
    if (!capture_) co_return;
    // The number is not advanced yet: the chunks already queued must still pass the check in
    // deliver().
    const quint64 generation = generation_;
    // Remembered before the wait; a recorder stopped while paused does not emit the remainder.
    const bool recording = state() == RecorderState::record;
    QByteArray rest = capture_->close();
    closeCapture();
    // The capture thread is gone; what it captured is queued on the loop and is delivered first.
    QPointer<PulseRecorder> self(this);
    AfterQueued queued;
    co_await queued;
    // A queued failure or a dispose() has moved the number on and has already set the state.
    if (!self || generation_ != generation) co_return;
    // The remainder is shorter than a chunk and is the newest audio, so it follows the queued
    // chunks.
    if (recording && !rest.isEmpty()) deliver(generation, rest);
    ++generation_;
    setState(RecorderState::stop);
}

void PulseRecorder::dispose() {
    blockSignals(true); // nothing is emitted after this, not even the state change
    disposed_ = true;
    // A startStream() still waiting sees the changed number and returns without touching the
    // state.
    ++generation_;
    closeCapture();
    setState(RecorderState::stop);
}

void PulseRecorder::closeCapture() {
    if (auto opening = std::exchange(opening_, {}); opening && !opening->done) {
        // Completed from the loop, never inside this call: the caller may be a destructor.
        postToLoop([opening] { opening->finish(PulseOpening::cancelled); });
    }
    // Destroying the capture joins its thread, so no handler runs after this line; only what it
    // has already posted can still arrive.
    capture_.reset();
}

} // namespace lingora
