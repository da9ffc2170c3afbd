#include "screen_session_controller.h"

#include "app_error.h"
#include "app_global.h"
#include "apple_translation.h"
#include "async.h"
#include "audio_streaming_client.h"
#include "dialogs.h"
#include "grpc_client.h"
#include "grpc_recognition.h"
#include "logging.h"
#include "note_provider.h"
#include "notices.h"
#include "real_quic_path.h"
#include "router.h"
#include "runtime.h"
#include "screen_call.h"
#include "session_hold.h"
#include "settings.h"
#include "storage.h"
#include "stream_events.h"
#include "text_style.h"
#include "time_util.h"
#include "timed_action_dialog.h"
#include "translator_engine.h"
#include "ui_services.h"

#include <QRandomGenerator>

namespace lingora {

ScreenSessionEnvironment ScreenSessionEnvironment::production() {
    ScreenSessionEnvironment env;
    env.makeClient = [] {
        return std::make_shared<AudioStreamingClient>(std::make_shared<GrpcRecognitionTransport>(),
                                                      std::make_shared<RealQuicPath>());
    };
    env.heartbeat = [](bool translate) -> QCoro::Task<int> {
        auto call = GrpcClient::instance().timer(translate ? 1 : 0);
        const auto response = co_await call;
        co_return response.code();
    };
    env.translate = [](QString text, QString source, QString target,
                       int end) -> QCoro::Task<std::optional<QString>> {
        auto call = TranslatorEngine::instance().autoTranslator(text, std::nullopt, source, target, end);
        co_return co_await call;
    };
    env.recognizeImage = [](QByteArray image, QString desc) -> QCoro::Task<QString> {
        auto call = GrpcClient::instance().image2Text(image, desc);
        const auto response = co_await call;
        if (response.code() != 0)
            throw AppError(QStringLiteral("Error: %1 %2")
                               .arg(response.code())
                               .arg(QString::fromStdString(response.message())));
        co_return QString::fromStdString(response.data());
    };
    env.subtitleOpen = [] { return AppleTranslation::instance().isPip(); };
    env.openSubtitles = [] {
        if (!AppleTranslation::instance().isPip()) AppleTranslation::instance().startPip();
    };
    env.clipboardText = [] { return UiServices::clipboard().readText(); };
    env.leave = [] { Router::instance().pop(); };
    return env;
}

ScreenSessionController::ScreenSessionController(ScreenSessionEnvironment env)
    : env_(std::move(env)),
      persistence_(SessionPersistence::Options{.autoSave = false, .freshTitleEachSave = true}),
      startTimeMs_(Runtime::clock().nowMs()) {
    SessionTranscript::Options textOptions;
    textOptions.textThrottleMs = 0; // every recognised text is shown at once
    transcript_ = std::make_unique<SessionTranscript>(
        env_.translate, [this] { return recordDuration_; }, textOptions);
    SessionSupervision::Hooks hooks;
    hooks.heartbeatDue = [this] { return screenBuilt_ && capturing_; };
    supervision_ = std::make_unique<SessionSupervision>(
        env_.heartbeat, std::move(hooks),
        SessionSupervision::Options{.reminderPauses = false, .actOnHeartbeat = false});
    connect(supervision_.get(), &SessionSupervision::ticked, this, [this] { onTicked(); });
    connect(supervision_.get(), &SessionSupervision::captureChanged, this,
            [this] { signal({QStringLiteral("mic")}); });
    connect(transcript_.get(), &SessionTranscript::sectionTextChanged, this, [this](int index) {
        emit transcriptChanged();
        signal({QStringLiteral("original-%1").arg(sections().at(index).section.value_or(0))});
    });
    connect(transcript_.get(), &SessionTranscript::translationDelivered, this, [this](int index, int) {
        if (index < sections().size())
            signal({QStringLiteral("translation-%1").arg(sections().at(index).section.value_or(0))});
    });
    connect(transcript_.get(), &SessionTranscript::sectionOpened, this,
            [this](int) { signal({QStringLiteral("AllScroll")}); });
}

ScreenSessionController::~ScreenSessionController() {
    *alive_ = false;
    alive_.reset();
    transcript_->dispose();
}

void ScreenSessionController::analytics(const QString& name, const QVariantMap& params) {
    Runtime::analytics().addEvent(name, params);
}

void ScreenSessionController::later(qint64 ms, std::function<void()> fn) {
    std::weak_ptr<bool> weak = alive_;
    Runtime::clock().schedule(ms, [weak, fn = std::move(fn)] {
        if (weak.lock()) fn();
    });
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
    loadTranslateLang();
    loadStyles();
    sessionId_ = QStringLiteral("%1-%2-%3")
                     .arg(Settings::global().deviceRecordId())
                     .arg(startTimeMs_)
                     .arg(QRandomGenerator::global()->bounded(1000, 10000));
    initVariant();
    orientationSub_ = Runtime::bus().on<OrientationEvent>(
        [this](const OrientationEvent&) { later(200, [this] { signal({}); }); });
    supervision_->keepAwake();
    transcript_->startTranslator();
    co_return;
}

void ScreenSessionController::loadTranslateLang() {
    transcript_->languages().load();
    emit appBarChanged();
    signal({QStringLiteral("appBar")});
}

void ScreenSessionController::loadStyles() {
    textStyle_.load();
    signal({});
}

// --- the session ------------------------------------------------------------------------------------

void ScreenSessionController::startRecording() {
    persistence_.startNew();
    transcript_->startNew();
    sessionStarted_ = true;
    signal({QStringLiteral("AllScroll")});
    if (capturing_) supervision_->startTimers();
    responseSub_ = Runtime::bus().on<ResponseStreamEvent>(
        [this](const ResponseStreamEvent& e) { onResponse(e.response); });
    statusSub_ = Runtime::bus().on<AudioStreamStatusEvent>(
        [this](const AudioStreamStatusEvent& e) { onStreamStatus(e.state); });
    openRecording();
}

void ScreenSessionController::sectionAdd() {
    transcript_->sectionAdd();
    signal({QStringLiteral("AllScroll")});
}

void ScreenSessionController::onResponse(const voxilo::TextResponse& r) {
    if (closed_ || sections().isEmpty()) return;
    if (firstResponse_) {
        firstResponse_ = false;
        analytics(QStringLiteral("transcribe_firstRec"),
                  {{QStringLiteral("sec"), (Runtime::clock().nowMs() - startTimeMs_) / 1000}});
        Runtime::notices().removeAll();
    }
    if (r.timestamp() > 0) {
        latencyMs_ = int(Runtime::clock().nowMs() - r.timestamp());
        emit latencyChanged();
        signal({QStringLiteral("timestamp")});
    }
    transcript_->accept(r);
    scrollThrottler_.run([this] { scrollToBottom(false); });
}

void ScreenSessionController::onStreamStatus(ConnectionState state) {
    emit connectionChanged();
    if (state != ConnectionState::Ready && state != ConnectionState::Connecting) sectionAdd();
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
    signal({QStringLiteral("mic")});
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
    ++recordDuration_;
    emit timerChanged();
    signal({QStringLiteral("timer")});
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
    content.sections = transcript_->forSaving(true);
    content.duration = recordDuration_;
    content.audio = audioName();
    auto save = persistence_.saveAndFinish(std::move(content));
    const bool stored = co_await save;
    if (alive.expired()) co_return;
    saving_ = false;
    if (!stored) co_return; // said; the user can save again
    emit saved(persistence_.note().id.value_or(0));
    if (env_.leave) env_.leave();
}

void ScreenSessionController::back() {
    spawn(requestExit());
}

QCoro::Task<bool> ScreenSessionController::requestExit() {
    std::weak_ptr<bool> alive = alive_;
    auto ask = session_hold::confirmLeave();
    const bool leave = co_await ask;
    if (alive.expired() || !leave) co_return false;
    if (env_.leave) env_.leave();
    co_return true;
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
    transcript_->dispose();
    responseSub_.cancel();
    statusSub_.cancel();
    orientationSub_.cancel();
    scrollThrottler_.cancel();
}

// --- what the screen binds to and calls -----------------------------------------------------------------

bool ScreenSessionController::transcriptEmpty() const {
    for (const auto& s : sections())
        if (!s.original.value_or(QString()).isEmpty()) return false;
    return true;
}

bool ScreenSessionController::translateEnabled() const {
    return Settings::global().translateEnabled();
}

QString ScreenSessionController::recordDurationText() const {
    return TimeUtil::formatDuration(recordDuration_);
}

QString ScreenSessionController::formatDuration(int seconds) const {
    return TimeUtil::formatDuration(seconds);
}

void ScreenSessionController::toggleFloating() {
    screenCall("the subtitle window", [&] {
        analytics(QStringLiteral("click_floating"));
        AppleTranslation::instance().startPip();
    });
}

void ScreenSessionController::showTranscribePicker() {
    spawn(pickLanguages());
}

QCoro::Task<void> ScreenSessionController::pickLanguages() {
    std::weak_ptr<bool> alive = alive_;
    analytics(QStringLiteral("click_mic_setting"));
    const std::string before = languages().transcribe.transcribecode();
    auto picker =
        Dialogs::instance().open(QStringLiteral("picker"), {{QStringLiteral("showTranslateSwitch"), true}});
    co_await picker;
    if (alive.expired() || closed_) co_return;
    loadTranslateLang();
    if (languages().transcribe.transcribecode() != before) onSpokenLanguageChanged();
}

void ScreenSessionController::onScroll(double position, double maxExtent) {
    const double ratio = maxExtent > 0 ? position / maxExtent : 1.0;
    const bool away = ratio < 0.99 && position < maxExtent - 10;
    if (away != showToBottom_) {
        showToBottom_ = away;
        if (!away || userScrolling_) {
            emit bottomButtonChanged();
            signal({QStringLiteral("bottomButton")});
        }
    }
    if (ratio >= 0.99)
        autoScroll_ = true;
    else if (ratio < 0.97 && userScrolling_)
        autoScroll_ = false;
}

void ScreenSessionController::scrollToBottom(bool force) {
    if (!force && !autoScroll_) return;
    emit scrollToBottomRequested(force);
}

} // namespace lingora
