#include "screen_session_controller.h"

#include "async.h"
#include "notices.h"
#include "runtime.h"
#include "screen_call.h"
#include "stream_events.h"

namespace lingora {

ScreenSessionController::ScreenSessionController(ScreenSessionEnvironment env)
    : SessionScreen(env.translate, env.settings,
                    SessionTranscript::Options{.textThrottleMs = 0}, // every text at once
                    SessionPersistence::Options{.autoSave = false, .freshTitleEachSave = true}, env.leave),
      env_(std::move(env)) {
    SessionSupervision::Hooks hooks;
    hooks.heartbeatDue = [this] { return screenBuilt_ && capturing_; };
    supervision_ = std::make_unique<SessionSupervision>(
        env_.heartbeat, env_.settings, std::move(hooks),
        SessionSupervision::Options{.reminderPauses = false, .actOnHeartbeat = false});
    connect(supervision_.get(), &SessionSupervision::ticked, this, [this] { onTicked(); });
    connect(this, &SessionScreen::sectionTextChanged, this, &ScreenSessionController::transcriptChanged);
}

ScreenSessionController::~ScreenSessionController() {
    retire();
}

void ScreenSessionController::publishText(const QString& text) {
    ResponseStreamEvent event;
    event.response.set_transcript(text.toStdString());
    event.response.set_end(0);
    event.push();
}

// --- start-up ---------------------------------------------------------------------------------------

QCoro::Task<void> ScreenSessionController::onInit() {
    later(verificationNoticeAtMs,
          [] { Runtime::notices().showLoading(QStringLiteral("正在进行账号认证，请稍候..."), 1000); });
    loadLanguages();
    textStyle_.load();
    drawSessionId();
    initVariant();
    supervision_->keepAwake();
    transcript_.startTranslator();
    co_return;
}

// --- the session ------------------------------------------------------------------------------------

void ScreenSessionController::startRecording() {
    persistence_.startNew();
    transcript_.startNew();
    sessionStarted_ = true;
    if (capturing_) supervision_->startTimers();
    listenToStream();
    openRecording();
}

void ScreenSessionController::onResponse(const voxilo::TextResponse& r) {
    if (closed_ || sections().isEmpty()) return;
    if (firstResponse_) {
        firstResponse_ = false;
        reportFirstRecognition();
    }
    if (r.timestamp() > 0) {
        latencyMs_ = int(Runtime::clock().nowMs() - r.timestamp());
        emit latencyChanged();
    }
    show(r);
}

// --- the capture button -------------------------------------------------------------------------------

void ScreenSessionController::setCapturing(bool on) {
    capturing_ = on;
    // The tick and the heartbeat run only while the platform captures.
    if (on && sessionStarted_)
        supervision_->startTimers();
    else if (!on)
        supervision_->cancelTimers();
    emit micChanged();
}

void ScreenSessionController::onMicPressed() {
    screenCall("starting or stopping the capture", [&] {
        if (!pressWithoutCapture()) {
            if (capturing_)
                stopPlatformCapture({});
            else
                startPlatformCapture();
        }
        supervision_->resetReminder();
        clearReplay();
        analytics(QStringLiteral("click_mic"));
    });
}

void ScreenSessionController::startPlatformCapture() {
    const quint64 attempt = ++captureAttempt_;
    capturePoll_.start(
        capturePollMs, capturePollTicks, [this] { return capture_.isRecording(); },
        [this](bool running) {
            setCapturing(running);
            if (!running) return false;
            // The platform audio session needs no setting up on a desktop.
            if (sections().isEmpty()) startRecording();
            return true;
        },
        // The platform accepted the start but never reported a running capture.
        [this] { spawn(reportCaptureNotStarted()); });
    openSubtitlesAndWatch();
    // Last: a platform may answer at once, and a refusal ends the polls started above.
    spawn(awaitCaptureStart(attempt));
}

QCoro::Task<void> ScreenSessionController::awaitCaptureStart(quint64 attempt) {
    std::weak_ptr<bool> alive = alive_;
    auto start = startCapture();
    const bool started = co_await start;
    if (alive.expired() || closed_ || started || attempt != captureAttempt_) co_return;
    // A refused start stays refused: no point asking whether it runs, nor opening subtitles for it.
    capturePoll_.stop();
    subtitlePoll_.stop();
    setCapturing(false);
    auto report = reportCaptureNotStarted();
    co_await report;
}

QCoro::Task<void> ScreenSessionController::reportCaptureNotStarted() {
    std::weak_ptr<bool> alive = alive_;
    auto ask = capture_.lastError();
    const QString reason = (co_await ask).trimmed();
    if (alive.expired() || closed_) co_return;
    Runtime::notices().showToast(reason.isEmpty() ? captureNotStartedText : reason);
}

void ScreenSessionController::openSubtitlesAndWatch() {
    if (env_.openSubtitles) env_.openSubtitles();
    subtitlePoll_.start(
        subtitlePollMs, subtitlePollTicks,
        [this]() -> QCoro::Task<bool> { co_return env_.subtitleOpen&& env_.subtitleOpen(); },
        [this](bool open) {
            if (!open && env_.openSubtitles) env_.openSubtitles();
            return open;
        });
}

void ScreenSessionController::stopPlatformCapture(std::function<void()> whenStopped) {
    ++captureAttempt_;
    spawn(capture_.stopRecording());
    capturePoll_.start(
        capturePollMs, capturePollTicks, [this] { return capture_.isRecording(); },
        [this, whenStopped](bool running) {
            setCapturing(running);
            if (running) return false;
            if (whenStopped) whenStopped();
            return true;
        },
        // A platform that never reports the capture ended must not keep the user's save from
        // happening: once the budget is spent the session is saved as it is.
        whenStopped);
}

// --- ticks -------------------------------------------------------------------------------------------------

void ScreenSessionController::onTicked() {
    if (!capturing_) return;
    countSecond();
    onCaptureSecond();
}

// --- saving and leaving ----------------------------------------------------------------------------------

void ScreenSessionController::saveFromButton() {
    screenCall("saving the session", [&] {
        analytics(QStringLiteral("click_mic_save"));
        if (saving_) return;
        if (capturing_ && saveStopsCapture()) {
            std::weak_ptr<bool> alive = alive_;
            stopPlatformCapture([this, alive] {
                if (!alive.expired()) spawn(stopRecording());
            });
            return;
        }
        spawn(stopRecording());
    });
}

QCoro::Task<void> ScreenSessionController::stopRecording() {
    if (saving_) co_return;
    saving_ = true;
    std::weak_ptr<bool> alive = alive_;
    SessionPersistence::Content content;
    content.audioBytes = audioBytes();
    closeRecording();
    content.sections = transcript_.forSaving(true);
    content.duration = recordDuration_;
    content.audio = audioName();
    auto save = persistence_.saveAndFinish(std::move(content));
    const bool stored = co_await save;
    if (alive.expired()) co_return;
    saving_ = false;
    if (!stored) co_return; // said; the user can save again
    emit saved(persistence_.note().id.value_or(0));
    leave();
}

QCoro::Task<void> ScreenSessionController::onClose() {
    if (closed_) co_return;
    closed_ = true;
    std::weak_ptr<bool> alive = alive_;
    DeviceUpdateEvent{}.push();
    supervision_->close();
    capturePoll_.stop();
    subtitlePoll_.stop();
    // A capture left running would go on taking the screen or the sound after the session ended.
    if (capturing_ && saveStopsCapture()) {
        auto stop = capture_.stopRecording();
        co_await stop;
        if (alive.expired()) co_return;
    }
    auto variant = closeVariant();
    co_await variant;
    if (alive.expired()) co_return;
    closeTranscript();
}

// --- what the screen binds to and calls -----------------------------------------------------------------

bool ScreenSessionController::transcriptEmpty() const {
    for (const auto& s : sections())
        if (!s.original.value_or(QString()).isEmpty()) return false;
    return true;
}

} // namespace lingora
