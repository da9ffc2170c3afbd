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
#include "storage.h"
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
    : env_(std::move(env)), startTimeMs_(Runtime::clock().nowMs()) {}

ScreenSessionController::~ScreenSessionController() {
    if (keepingAwake_) UiServices::keepAwake().release();
    *alive_ = false;
    alive_.reset();
    if (translator_) translator_->dispose();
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
    std::weak_ptr<bool> alive = alive_;
    initVariant();
    later(verificationNoticeAtMs,
          [] { Runtime::notices().showLoading(QStringLiteral("正在进行账号认证，请稍候..."), 1000); });
    loadTranslateLang();
    loadStyles();
    sessionId_ = QStringLiteral("%1-%2-%3")
                     .arg(Runtime::global().deviceRecordId())
                     .arg(startTimeMs_)
                     .arg(QRandomGenerator::global()->bounded(1000, 10000));
    orientationSub_ = Runtime::bus().on<OrientationEvent>(
        [this](const OrientationEvent&) { later(200, [this] { signal({}); }); });
    UiServices::keepAwake().acquire(QStringLiteral("同传进行中"));
    keepingAwake_ = true;
    translator_ = std::make_unique<RealTimeTranslator>(
        [this, alive](QString text, qint64, int end) -> QCoro::Task<QString> {
            if (alive.expired()) co_return QString();
            auto call = env_.translate(text, QString::fromStdString(sourceLang_.transcribecode()),
                                       QString::fromStdString(translateLang_.transcribecode()), end);
            const auto result = co_await call;
            co_return result.value_or(QString());
        },
        [this, alive](int index, const QString& translation, int) {
            if (alive.expired() || index < 0 || index >= model_.count()) return;
            model_.setTranslation(index, translation);
            pushSubtitles();
            const qint64 number = model_.at(index).section.value_or(0);
            later(10, [this, index, number] {
                if (index < model_.count()) model_.notifyTranslation(index);
                signal({QStringLiteral("translation-%1").arg(number)});
            });
        });
    co_return;
}

void ScreenSessionController::loadTranslateLang() {
    auto& storage = Runtime::storage();
    transcribeLang_ = storage.getTranscribeLang();
    sourceLang_ = transcribeLang_;
    translateLang_ = storage.getTranslateLang();
    if (const auto engine = storage.getTranslateEngine())
        engineName_ = QString::fromStdString(engine->name());
    emit appBarChanged();
    signal({QStringLiteral("appBar")});
}

void ScreenSessionController::loadStyles() {
    auto& storage = Runtime::storage();
    originalFontColor_ = text_style::toColor(storage.getOriginalFontColor());
    originalFontSize_ = storage.getOriginalFontSize();
    targetFontColor_ = text_style::toColor(storage.getTargetFontColor());
    targetFontSize_ = storage.getTargetFontSize();
    emit styleChanged();
    signal({});
}

// --- the session ------------------------------------------------------------------------------------

void ScreenSessionController::startRecording() {
    note_ = Note{};
    note_.create_at = TimeUtil::createAtNow();
    Section first;
    first.section = sectionCounter_;
    first.duration = 0;
    first.original = QString();
    first.translation = QString();
    model_.reset({first});
    signal({QStringLiteral("AllScroll")});
    if (!tickTimer_.isActive()) tickTimer_.startPeriodic(1000, [this] { tick(); });
    if (!heartbeatTimer_.isActive()) heartbeatTimer_.startPeriodic(10'000, [this] { heartbeatTick(); });
    responseSub_ = Runtime::bus().on<ResponseStreamEvent>(
        [this](const ResponseStreamEvent& e) { onResponse(e.response); });
    statusSub_ = Runtime::bus().on<AudioStreamStatusEvent>(
        [this](const AudioStreamStatusEvent& e) { onStreamStatus(e.state); });
    openRecording();
    replay_ = CatchUpReplay();
}

void ScreenSessionController::sectionAdd() {
    ++sectionCounter_;
    if (model_.isEmpty() || !model_.sections().last().original.value_or(QString()).isEmpty()) {
        Section s;
        s.section = sectionCounter_;
        s.duration = recordDuration_;
        s.audio_start = 1;
        s.original = QString();
        s.translation = QString();
        model_.append(s);
    }
    signal({QStringLiteral("AllScroll")});
}

void ScreenSessionController::onResponse(const voxilo::TextResponse& r) {
    if (closed_ || model_.isEmpty()) return;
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
    const QString transcript = QString::fromStdString(r.transcript());
    const int last = model_.count() - 1;
    if (!isBlank(transcript)) {
        model_.setOriginal(last, transcript);
        model_.notifyOriginal(last);
        emit transcriptChanged();
        signal({QStringLiteral("original-%1").arg(model_.at(last).section.value_or(0))});
        pushSubtitles();
    }
    if (!transcript.isEmpty() && Runtime::global().translateEnabled && translator_)
        translator_->addText(last, transcript, r.end());
    if (r.end() == 1) sectionAdd();
    scrollThrottler_.run([this] { scrollToBottom(false); });
}

void ScreenSessionController::onStreamStatus(ConnectionState state) {
    emit connectionChanged();
    if (state != ConnectionState::Ready && state != ConnectionState::Connecting) sectionAdd();
}

void ScreenSessionController::pushSubtitles() {
    AppleTranslation::instance().floatingText(model_.sections());
}

// --- the capture button -------------------------------------------------------------------------------

void ScreenSessionController::setCapturing(bool on) {
    capturing_ = on;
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
        reminderCountdown_ = reminderSeconds;
        replay_.window().clearBuffer();
        analytics(QStringLiteral("click_mic"));
    });
}

void ScreenSessionController::startPlatformCapture() {
    spawn(startCapture());
    capturePoll_.start(
        capturePollMs, capturePollTicks, [this] { return capture_.isRecording(); },
        [this](bool running) {
            setCapturing(running);
            if (!running) return false;
            // The platform audio session needs no setting up on a desktop.
            if (model_.isEmpty()) startRecording();
            return true;
        });
    openSubtitlesAndWatch();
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

void ScreenSessionController::tick() {
    if (!capturing_) return;
    ++recordDuration_;
    emit timerChanged();
    signal({QStringLiteral("timer")});
    onCaptureSecond();
    if (reminderCountdown_ >= 1) {
        --reminderCountdown_;
        if (reminderCountdown_ == 0) spawn(showReminder());
    }
}

void ScreenSessionController::heartbeatTick() {
    if (!screenBuilt_ || !capturing_) return;
    spawn(heartbeatOnce());
}

QCoro::Task<void> ScreenSessionController::heartbeatOnce() {
    if (!env_.heartbeat) co_return;
    auto call = settle(env_.heartbeat(Runtime::global().translateEnabled));
    const auto out = co_await call;
    if (out.error) qCDebug(lcSession).noquote() << "Heartbeat failed:" << out.errorText();
}

// The reminder of the screen sessions only counts: the platform capture is the user's to stop.
QCoro::Task<void> ScreenSessionController::showReminder() {
    if (reminderOpen_) co_return;
    std::weak_ptr<bool> alive = alive_;
    reminderOpen_ = true;
    analytics(QStringLiteral("transcribe3600_dialog"));
    auto dialog = std::make_unique<TimedActionDialog>(
        QStringLiteral("同传时长提醒"),
        QStringLiteral(
            "您已连续同传 1 小时，是否忘记关闭？系统将在 30 秒后自动暂停。如需继续，请点击“继续同传”。"),
        QStringLiteral("继续同传"), QStringLiteral("暂停同传"), 30, [this, alive] {
            if (alive.expired()) return;
            analytics(QStringLiteral("transcribe3600_timerOver"));
            signal({QStringLiteral("mic")});
        });
    auto shown = dialog->show();
    const auto choice = co_await shown;
    if (alive.expired()) co_return;
    reminderOpen_ = false;
    if (choice == TimedActionDialog::Choice::left) {
        analytics(QStringLiteral("transcribe3600_continue"));
        reminderCountdown_ = reminderSeconds;
    } else {
        analytics(QStringLiteral("transcribe3600_pause"));
    }
    signal({QStringLiteral("mic")});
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
    closeRecording();
    if (!note_.create_at) note_.create_at = TimeUtil::createAtNow();
    note_.title = QStringLiteral("未命名 %1").arg(LocalDataUtil::increment());
    note_.duration = recordDuration_;
    note_.audio = audioName();
    QList<Section> sections = model_.sections();
    if (!sections.isEmpty() && isBlank(sections.last().original.value_or(QString()))) sections.removeLast();
    note_.transcribe = encodeTranscript(sections);
    Runtime::notices().showLoading(QStringLiteral("正在保存，请稍候..."), 10'000);
    auto store = settle(NoteProvider::instance().insertOrUpdate(note_));
    const auto out = co_await store;
    if (alive.expired()) co_return;
    saving_ = false;
    if (out.error) {
        // Nothing is lost: the screen stays and the user can save again.
        qCWarning(lcSession).noquote() << "Saving the note failed:" << out.errorText();
        Runtime::notices().removeAll();
        Runtime::notices().showToast(QStringLiteral("保存失败：") + out.errorText());
        co_return;
    }
    note_.id = out.value->id;
    NoteCRUDEvent{}.push();
    emit saved(note_.id.value_or(0));
    co_await DelayAwaiter{1000};
    if (alive.expired()) co_return;
    Runtime::notices().removeAll();
    Runtime::notices().showToast(QStringLiteral("已保存"));
    if (env_.leave) env_.leave();
}

void ScreenSessionController::back() {
    spawn(requestExit());
}

QCoro::Task<bool> ScreenSessionController::requestExit() {
    std::weak_ptr<bool> alive = alive_;
    auto ask = Dialogs::instance().open(
        QStringLiteral("confirm"),
        {{QStringLiteral("title"), QStringLiteral("确认退出")},
         {QStringLiteral("content"), QStringLiteral("正在录音，确认退出吗？退出后当前录音将会丢失。")},
         {QStringLiteral("confirmLabel"), QStringLiteral("确定退出")},
         {QStringLiteral("cancelLabel"), QStringLiteral("继续同传")},
         {QStringLiteral("dismissible"), true}});
    const QVariant answer = co_await ask;
    if (alive.expired() || !answer.toBool()) co_return false;
    if (env_.leave) env_.leave();
    co_return true;
}

QCoro::Task<void> ScreenSessionController::onClose() {
    if (closed_) co_return;
    closed_ = true;
    std::weak_ptr<bool> alive = alive_;
    DeviceUpdateEvent{}.push();
    tickTimer_.cancel();
    heartbeatTimer_.cancel();
    capturePoll_.stop();
    subtitlePoll_.stop();
    // A capture left running would go on taking the screen or the sound after the session ended.
    if (capturing_ && saveStopsCapture()) {
        auto stop = capture_.stopRecording();
        co_await stop;
        if (alive.expired()) co_return;
    }
    closeRecording();
    // A save under way owns the recording now.
    if (!saving_) discardUnsaved();
    auto variant = closeVariant();
    co_await variant;
    if (alive.expired()) co_return;
    if (translator_) translator_->dispose();
    responseSub_.cancel();
    statusSub_.cancel();
    orientationSub_.cancel();
    scrollThrottler_.cancel();
    if (std::exchange(keepingAwake_, false)) UiServices::keepAwake().release();
}

// --- what the screen binds to and calls -----------------------------------------------------------------

bool ScreenSessionController::transcriptEmpty() const {
    for (const auto& s : model_.sections())
        if (!s.original.value_or(QString()).isEmpty()) return false;
    return true;
}

bool ScreenSessionController::translateEnabled() const {
    return Runtime::global().translateEnabled;
}

QString ScreenSessionController::recordDurationText() const {
    return TimeUtil::formatDuration(recordDuration_);
}

QString ScreenSessionController::formatDuration(int seconds) const {
    return TimeUtil::formatDuration(seconds);
}

void ScreenSessionController::setOriginalFontColor(const QColor& c) {
    originalFontColor_ = c;
    emit styleChanged();
}
void ScreenSessionController::setOriginalFontSize(double size) {
    originalFontSize_ = size;
    emit styleChanged();
}
void ScreenSessionController::setTargetFontColor(const QColor& c) {
    targetFontColor_ = c;
    emit styleChanged();
}
void ScreenSessionController::setTargetFontSize(double size) {
    targetFontSize_ = size;
    emit styleChanged();
}

void ScreenSessionController::saveFontStyle(bool original) {
    screenCall("saving the text style", [&] {
        if (original)
            text_style::save(true, originalFontColor_, originalFontSize_);
        else
            text_style::save(false, targetFontColor_, targetFontSize_);
    });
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
    const std::string before = transcribeLang_.transcribecode();
    auto picker =
        Dialogs::instance().open(QStringLiteral("picker"), {{QStringLiteral("showTranslateSwitch"), true}});
    co_await picker;
    if (alive.expired() || closed_) co_return;
    loadTranslateLang();
    if (transcribeLang_.transcribecode() != before) onSpokenLanguageChanged();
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
