/*
 * Serves the screen capture method channel and sends what it captures, either system audio as PCM
 * or screen images as PNG, to one event channel. handle() dispatches the calls; starting one kind
 * of capture stops the other first. Audio comes from a recorder's signals, images from a timer
 * that has a worker thread read the screen. generation_ is advanced by every start, stop and
 * failure, and callbacks and resumed coroutines compare their own copy with it to learn whether
 * their capture is still the current one.
 */
#include "screen_capture_platform.h"

#include "async.h"
#include "background.h"
#include "event_channel.h"
#include "logging.h"
#include "method_channel.h"
#include "runtime.h"
#include "screen_capture_service.h"
#include "service_slot.h"

#include <QBuffer>
#include <QPointer>

namespace lingora {

namespace {

struct Frame {
    bool unchanged = false;
    QImage image;
    QByteArray png;
};

// Off the event loop: reading and encoding a whole screen takes tens of milliseconds.
Frame readFrame(ScreenGrabber& grabber, const QImage& previous) {
    Frame frame;
    frame.image = grabber.grab();
    // The pixels are compared, so a still screen costs a grab but no encoding. After a start
    // previous is a null image, so the first picture counts as changed.
    if (frame.image == previous) {
        frame.unchanged = true;
        return frame;
    }
    QBuffer buffer(&frame.png);
    buffer.open(QIODevice::WriteOnly);
    // PNG keeps the glyphs' edges exact for the text recogniser; a screen compresses well.
    if (!frame.image.save(&buffer, "PNG", 1)) throw AppError(QStringLiteral("屏幕图像无法编码"));
    return frame;
}

} // namespace

ScreenCapturePlatform::ScreenCapturePlatform(RecorderFactory makeRecorder,
                                             std::unique_ptr<ScreenGrabber> grabber)
    : makeRecorder_(std::move(makeRecorder)), grabber_(std::move(grabber)) {}

ScreenCapturePlatform::~ScreenCapturePlatform() {
    // The timer's callback holds a bare this, so it must not outlive the object.
    if (frameTimer_) Runtime::clock().cancel(frameTimer_);
    if (recorder_) recorder_->dispose();
}

QCoro::Task<QVariant> ScreenCapturePlatform::handle(QString method, QVariant arguments) {
    Q_UNUSED(arguments);
    if (method == ScreenCaptureService::startRecordingMethod) {
        const bool started = co_await startAudio();
        co_return started;
    }
    if (method == ScreenCaptureService::startScreenRecordingMethod) {
        // startScreen() is not a coroutine and cannot wait for a stop itself; startAudio() does
        // its own.
        if (mode_ != Mode::idle) co_await stop();
        co_return startScreen();
    }
    if (method == ScreenCaptureService::stopRecordingMethod) {
        co_await stop();
        co_return true;
    }
    if (method == ScreenCaptureService::isRecordingMethod) co_return recording();
    if (method == ScreenCaptureService::lastErrorMethod) co_return lastError_;
    throw PlatformException(QStringLiteral("not-implemented"),
                            QStringLiteral("screen_capture has no method %1").arg(method));
}

QCoro::Task<bool> ScreenCapturePlatform::startAudio() {
    // This also covers a capture that is still opening: it is left as it is and the answer is
    // true.
    if (mode_ == Mode::audio) co_return true;
    if (mode_ != Mode::idle) co_await stop();
    // Taken after the stop, which advances the number too. The handlers below carry this copy.
    const quint64 generation = ++generation_;
    mode_ = Mode::audio;
    lastError_.clear();
    recorder_ = makeRecorder_();
    AudioRecorder* recorder = recorder_.get();
    connect(recorder, &AudioRecorder::chunk, this, [this, generation](const QByteArray& pcm) {
        if (generation != generation_) return;
        EventChannel::send(ScreenCaptureService::eventChannel, pcm);
        // Lets a recorder that waits for its consumer, such as a WAV file played at fast pace, go
        // on to the next chunk.
        recorder_->chunkConsumed();
    });
    connect(recorder, &AudioRecorder::failed, this, [this, generation](const QString& reason) {
        if (generation == generation_) endWith(reason);
    });
    // The end of the source is treated like a failure: capture becomes idle and the reason can be
    // read as the last error.
    connect(recorder, &AudioRecorder::inputEnded, this, [this, generation] {
        if (generation == generation_) endWith(QStringLiteral("声音来源已结束"));
    });
    // What the machine plays, as it is: the voice processing made for a microphone would only
    // change it (and echo cancellation against the same output would erase it).
    RecordConfig config;
    config.recordSystemAudio = true;
    config.autoGain = false;
    config.echoCancel = false;
    config.noiseSuppress = false;
    QPointer<ScreenCapturePlatform> self(this);
    auto open = settle(recorder->startStream(config));
    const auto out = co_await open;
    if (!self) co_return false;
    // Whoever moved the number on has also taken charge of the recorder and of lastError_, so
    // neither is touched here.
    if (generation != generation_) co_return false; // stopped or restarted while opening
    if (out.error) {
        qCWarning(lcSession).noquote() << "System audio capture cannot start:" << out.errorText();
        endWith(out.errorText());
        co_return false;
    }
    qCInfo(lcSession) << "System audio capture started";
    co_return true;
}

bool ScreenCapturePlatform::startScreen() {
    // A refusal changes nothing but lastError_; mode and generation stay as they were.
    const QString reason = grabber_->unavailableReason();
    if (!reason.isEmpty()) {
        qCWarning(lcSession).noquote() << "Screen capture cannot start:" << reason;
        lastError_ = reason;
        return false;
    }
    ++generation_;
    mode_ = Mode::screen;
    lastError_.clear();
    previous_ = QImage();
    scheduleFrame(0);
    qCInfo(lcSession) << "Screen capture started";
    return true;
}

void ScreenCapturePlatform::scheduleFrame(qint64 delayMs) {
    const quint64 generation = generation_;
    frameTimer_ = Runtime::clock().schedule(delayMs, [this, generation] {
        // The timer that has just fired is no longer there to cancel; scheduleFrame() below stores
        // the new one.
        frameTimer_ = 0;
        if (generation != generation_ || mode_ != Mode::screen) return;
        // A steady pace: the next frame is due a second after this one started, unless this one
        // is still being read then (a slow encoder skips frames instead of queueing them).
        scheduleFrame(frameIntervalMs);
        // With a read that starts at 0 and takes 1400 ms, the tick at 1000 is skipped and the next
        // read starts at 2000.
        if (!grabbing_) spawn(takeFrame(generation));
    });
}

QCoro::Task<void> ScreenCapturePlatform::takeFrame(quint64 generation) {
    grabbing_ = true;
    QPointer<ScreenCapturePlatform> self(this);
    // The worker gets its own hold on the grabber and the previous image and never uses this, so
    // the platform may be destroyed during a read.
    std::shared_ptr<ScreenGrabber> grabber = grabber_;
    const QImage previous = previous_;
    auto read = settle(onWorker<Frame>([grabber, previous] { return readFrame(*grabber, previous); }));
    const auto out = co_await read;
    if (!self) co_return;
    // Cleared before the generation check, since an outdated read must free the way for the
    // current capture's frames as well.
    grabbing_ = false;
    if (generation != generation_ || mode_ != Mode::screen) co_return;
    if (out.error) {
        qCWarning(lcSession).noquote() << "Screen capture failed:" << out.errorText();
        endWith(out.errorText());
        co_return;
    }
    // previous_ changes only along with a sent frame, so it is the image the listeners saw last.
    if (out.value->unchanged) co_return;
    previous_ = out.value->image;
    EventChannel::send(ScreenCaptureService::eventChannel, out.value->png);
}

QCoro::Task<void> ScreenCapturePlatform::stop() {
    // From here on the handlers made by startAudio() are outdated: a failure or end of input
    // during the stop is ignored.
    ++generation_;
    const Mode was = std::exchange(mode_, Mode::idle);
    if (frameTimer_) Runtime::clock().cancel(std::exchange(frameTimer_, 0));
    previous_ = QImage();
    if (was == Mode::audio && recorder_) {
        // Chunks already captured still reach the channel's listeners before the answer.
        const quint64 generation = generation_;
        AudioRecorder* recorder = recorder_.get();
        // The first chunk handler ignores its chunks now, so this one, with the new number,
        // forwards the remaining audio. It does not call chunkConsumed(), as no further chunks are
        // wanted. A new start during the wait silences it too.
        connect(recorder, &AudioRecorder::chunk, this, [this, generation](const QByteArray& pcm) {
            if (generation == generation_) EventChannel::send(ScreenCaptureService::eventChannel, pcm);
        });
        QPointer<ScreenCapturePlatform> self(this);
        auto stopping = settle(recorder->stop());
        co_await stopping;
        if (!self) co_return;
        // During the wait a new start may have put another recorder in place, which must be left
        // alone.
        if (recorder_.get() == recorder) releaseRecorder();
        qCInfo(lcSession) << "System audio capture stopped";
    } else if (was == Mode::screen) {
        qCInfo(lcSession) << "Screen capture stopped";
    }
}

void ScreenCapturePlatform::releaseRecorder() {
    if (!recorder_) return;
    // Disposing comes first, so the recorder falls silent before it is cut off and handed over for
    // deletion.
    recorder_->dispose();
    recorder_->disconnect(this);
    // Released on the loop, after whatever signal is being delivered from it.
    recorder_.release()->deleteLater();
}

// Unlike stop(), this ends the capture at once, without waiting for queued audio, so it can be
// called from the recorder's own signals. The reason stays readable until the next successful
// start or the next error.
void ScreenCapturePlatform::endWith(const QString& reason) {
    ++generation_;
    lastError_ = reason;
    mode_ = Mode::idle;
    if (frameTimer_) Runtime::clock().cancel(std::exchange(frameTimer_, 0));
    previous_ = QImage();
    releaseRecorder();
}

namespace {

ServiceSlot<ScreenCapturePlatform>& platformSlot() {
    // Being local to the function, the slot is constructed on first use and not during program
    // start-up.
    static ServiceSlot<ScreenCapturePlatform> slot([] {
        return std::make_unique<ScreenCapturePlatform>([] { return makeAudioRecorder(); },
                                                       makeScreenGrabber());
    });
    return slot;
}

} // namespace

void installScreenCapturePlatform() {
    MethodChannel::setHandler(ScreenCaptureService::methodChannel, [](QString method, QVariant arguments) {
        // The platform is looked up for each call, so the handler keeps no reference of its own to
        // it.
        return platformSlot().get().handle(std::move(method), std::move(arguments));
    });
}

} // namespace lingora
