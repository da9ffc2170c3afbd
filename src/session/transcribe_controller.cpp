#include "transcribe_controller.h"

#include "app_global.h"
#include "apple_translation.h"
#include "async.h"
#include "audio_streaming_client.h"
#include "dialogs.h"
#include "logging.h"
#include "notices.h"
#include "result_codes.h"
#include "runtime.h"
#include "screen_call.h"
#include "services.h"
#include "session_hold.h"
#include "settings.h"
#include "storage.h"
#include "stream_events.h"
#include "time_util.h"
#include "waveform.h"

#include <QRandomGenerator>

#include <cmath>

namespace lingora {

namespace {

// Runs fn after ms on the runtime clock unless the owner has gone.
void later(const std::shared_ptr<bool>& alive, qint64 ms, std::function<void()> fn) {
    std::weak_ptr<bool> weak = alive;
    Runtime::clock().schedule(ms, [weak, fn = std::move(fn)] {
        if (weak.lock()) fn();
    });
}

} // namespace

TranscribeController::TranscribeController(std::optional<QString> noteId, TranscribeEnvironment env)
    : env_(std::move(env)), routeId_(std::move(noteId)), stream_(env_.makeClient),
      capture_(env_.makeRecorder ? env_.makeRecorder() : nullptr),
      transcript_(env_.translate, [this] { return recordDuration_; }),
      supervision_(env_.heartbeat,
                   {.heartbeatDue = [this] { return screenBuilt_ && recordState_ == RecorderState::record; },
                    .pause = [this] { capture_.pause(); },
                    .resume =
                        [this] {
                            if (recorder() && recorder()->state() == RecorderState::pause) capture_.resume();
                        },
                    .saveAndExit = [this] { return stopRecording(); }}),
      startTimeMs_(Runtime::clock().nowMs()) {
    connect(&transcript_, &SessionTranscript::sectionTextChanged, this,
            &TranscribeController::sectionTextChanged);
    connect(&transcript_, &SessionTranscript::translationDelivered, this,
            &TranscribeController::translationDelivered);
    connect(&transcript_, &SessionTranscript::sectionOpened, this, &TranscribeController::sectionOpened);
    connect(&persistence_, &SessionPersistence::saved, this, [this](qint64 id, qint64 audioBytes) {
        capture_.markSaved(audioBytes);
        emit saved(id);
    });
    connect(&supervision_, &SessionSupervision::ticked, this, [this] { tick(); });
    connect(&supervision_, &SessionSupervision::offline, this, &TranscribeController::offline);
    connect(&supervision_, &SessionSupervision::captureChanged, this,
            &TranscribeController::micButtonChanged);
    connect(&stream_, &SessionStream::latencyChanged, this, &TranscribeController::latencyChanged);
    connect(&scroll_, &TranscriptScroll::showToBottomChanged, this,
            &TranscribeController::bottomButtonChanged);
    connect(&scroll_, &TranscriptScroll::scrollToBottomRequested, this,
            &TranscribeController::scrollToBottomRequested);
}

TranscribeController::~TranscribeController() {
    *alive_ = false;
    alive_.reset();
    transcript_.dispose();
    for (auto& c : recorderConnections_)
        disconnect(c);
}

void TranscribeController::analytics(const QString& name, const QVariantMap& params) {
    Runtime::analytics().addEvent(name, params);
}

// --- start-up ---------------------------------------------------------------------------------

QCoro::Task<void> TranscribeController::onInit() {
    std::weak_ptr<bool> alive = alive_;
    if (auto* rec = recorder()) {
        recorderConnections_.push_back(connect(rec, &AudioRecorder::stateChanged, this,
                                               [this](RecorderState s) { _updateRecordState(s); }));
        recorderConnections_.push_back(
            connect(rec, &AudioRecorder::failed, this, [this](const QString& reason) {
                Runtime::notices().showToast(QStringLiteral("录音已停止：") + reason);
                emit captureFailed(reason);
            }));
        recorderConnections_.push_back(
            connect(rec, &AudioRecorder::inputEnded, this, [this] { emit inputEnded(); }));
    }
    stream_.open();
    capture_.setClient(stream_.client());
    auto noteLoad = initNote();
    co_await noteLoad;
    if (alive.expired() || closed_) co_return;

    sessionId_ = QStringLiteral("%1-%2-%3")
                     .arg(Settings::global().deviceRecordId())
                     .arg(startTimeMs_)
                     .arg(QRandomGenerator::global()->bounded(1000, 10000));
    capture_.setSessionId(sessionId_);
    if (auto* rec = recorder())
        recorderConnections_.push_back(
            connect(rec, &AudioRecorder::amplitude, this, [this](double db) { onAmplitude(db); }));
    loadTranslateLang();
    initUserSetting();
    supervision_.keepAwake();
    transcript_.startTranslator();
}

QCoro::Task<void> TranscribeController::initNote() {
    std::weak_ptr<bool> alive = alive_;
    auto opening = persistence_.open(routeId_);
    const bool continued = co_await opening;
    if (alive.expired()) co_return;
    if (!continued) {
        transcript_.startNew();
        co_return;
    }
    const Note& note = persistence_.note();
    recordDuration_ = int(note.duration.value_or(0));
    transcript_.restore(note.transcribe.value_or(QString()), note.id.value_or(0));
    later(alive_, 100, [this] { emit scrollToBottomRequested(true); });
    emit appBarChanged();
}

void TranscribeController::loadTranslateLang() {
    transcript_.languages().load();
    capture_.setLanguageCode(languages().transcribeCode());
    emit appBarChanged();
}

void TranscribeController::initUserSetting() {
    persistence_.drawTitleNumber();
    textStyle_.load();
}

void TranscribeController::onReady() {
    screenBuilt_ = true;
    later(alive_, readyDelayMs, [this] {
        if (closed_) return;
        stream_.showConnectionWait(this);
        spawn(startRecording());
    });
}

// --- recording ----------------------------------------------------------------------------------

QCoro::Task<void> TranscribeController::startRecording() {
    std::weak_ptr<bool> alive = alive_;
    startTranscription();
    capture_.openFile(persistence_.note().audio.value_or(QString()));
    capture_.resetWindow();
    supervision_.resetReminder();
    const auto& g = Settings::global();
    RecordConfig config;
    config.autoGain = g.autoGain();
    config.echoCancel = g.echoCancel();
    config.noiseSuppress = true;
    config.recordSystemAudio = g.recordSystemAudio();
    auto start = settle(capture_.start(config));
    const auto out = co_await start;
    if (alive.expired() || closed_) co_return;
    if (out.error) {
        // The screen stays without audio, but says why instead of looking as if it recorded.
        const QString reason = out.errorText();
        qCWarning(lcSession).noquote() << "Cannot start the capture:" << reason;
        Runtime::notices().removeAll();
        Runtime::notices().showNotice(QStringLiteral("无法录音：") + reason, 5000);
        captureEnded_ = true;
        emit micButtonChanged();
        emit captureFailed(reason);
        co_return;
    }
    supervision_.startTimers();
}

void TranscribeController::startTranscription() {
    responseSub_ = Runtime::bus().on<ResponseStreamEvent>(
        [this](const ResponseStreamEvent& e) { onResponse(e.response); });
    statusSub_ = Runtime::bus().on<AudioStreamStatusEvent>(
        [this](const AudioStreamStatusEvent& e) { onStreamStatus(e.state); });
    firstResponse_ = true;
}

void TranscribeController::onAmplitude(double db) {
    const double value = std::max(1.0, 80.0 - std::fabs(db));
    waveform_.append(value);
    while (waveform_.size() > waveformValues)
        waveform_.removeFirst();
    emit waveformChanged();
}

// --- responses ------------------------------------------------------------------------------------

void TranscribeController::onResponse(const voxilo::TextResponse& r) {
    if (closed_) return;
    if (r.code() == result_code::signedOff) {
        capture_.pause();
        supervision_.goOffline(QStringLiteral("transcribe_offline_%1").arg(r.code()));
        return;
    }
    stream_.measure(r);
    if (r.end() == -1) {
        if (firstResponse_) {
            firstResponse_ = false;
            Runtime::notices().removeAll();
        }
        return;
    }
    if (!isBlank(QString::fromStdString(r.transcript())) && firstResponse_) {
        firstResponse_ = false;
        analytics(QStringLiteral("transcribe_firstRec"),
                  {{QStringLiteral("sec"), (Runtime::clock().nowMs() - startTimeMs_) / 1000}});
        Runtime::notices().removeAll();
    }
    transcript_.accept(r);
    scroll_.follow();
}

void TranscribeController::onStreamStatus(ConnectionState state) {
    emit connectionChanged();
    if (state != ConnectionState::Ready && state != ConnectionState::Connecting) transcript_.sectionAdd();
}

void TranscribeController::sectionAdd() {
    transcript_.sectionAdd();
}

// --- timers ----------------------------------------------------------------------------------------

void TranscribeController::_updateRecordState(RecorderState state) {
    if (state == RecorderState::stop && recordState_ != RecorderState::stop) captureEnded_ = true;
    recordState_ = state;
    if (state == RecorderState::record)
        supervision_.startTimers();
    else
        supervision_.cancelTimers();
    emit micButtonChanged();
}

void TranscribeController::tick() {
    ++recordDuration_;
    emit recordDurationChanged();
    emit connectionChanged();
    if (persistence_.autoSaveDue(recordDuration_)) spawn(autoSave());
}

void TranscribeController::toggleMic() {
    if (!recorder()) return;
    screenCall("pausing or resuming the recording", [&] {
        if (recorder()->state() == RecorderState::pause) {
            supervision_.resetReminder();
            capture_.resume();
        } else {
            capture_.pause();
        }
        analytics(QStringLiteral("click_mic"));
    });
}

QCoro::Task<bool> TranscribeController::requestExit() {
    std::weak_ptr<bool> alive = alive_;
    auto ask = session_hold::confirmLeave();
    const bool leave = co_await ask;
    if (alive.expired() || !leave) co_return false;
    if (env_.leave) env_.leave();
    co_return true;
}

void TranscribeController::save() {
    spawn(stopRecording());
}

void TranscribeController::back() {
    spawn(requestExit());
}

// --- saving ----------------------------------------------------------------------------------------------

SessionPersistence::Content TranscribeController::content(bool dropBlankLast) {
    SessionPersistence::Content c;
    c.sections = transcript_.forSaving(dropBlankLast);
    c.duration = recordDuration_;
    c.audio = capture_.audioFileName();
    c.audioBytes = capture_.recordedFileBytes();
    return c;
}

QCoro::Task<void> TranscribeController::autoSave() {
    auto saving = persistence_.autoSave(content(false));
    co_await saving;
}

QCoro::Task<void> TranscribeController::stopRecording() {
    std::weak_ptr<bool> alive = alive_;
    auto stopping = capture_.stop();
    co_await stopping;
    if (alive.expired()) co_return;
    capture_.closeFile();
    auto saving = persistence_.saveAndFinish(content(true));
    const bool stored = co_await saving;
    if (alive.expired() || !stored) co_return;
    if (env_.leave) env_.leave();
}

// --- closing
// ------------------------------------------------------------------------------------------------

QCoro::Task<void> TranscribeController::onClose() {
    if (closed_) co_return;
    closed_ = true;
    std::weak_ptr<bool> alive = alive_;
    DeviceUpdateEvent{}.push();
    for (auto& c : recorderConnections_)
        disconnect(c);
    recorderConnections_.clear();
    auto capture = capture_.shutdown();
    co_await capture;
    if (alive.expired()) co_return;
    // A save under way decides what the stored note accounts for.
    auto saves = persistence_.waitForSaves();
    co_await saves;
    if (alive.expired()) co_return;
    capture_.discardUnsavedAudio(persistence_.stored());
    auto stream = stream_.close();
    co_await stream;
    if (alive.expired()) co_return;
    transcript_.dispose();
    responseSub_.cancel();
    statusSub_.cancel();
    scroll_.cancel();
    supervision_.close();
}

// --- what the screen binds to -----------------------------------------------------------------------------

bool TranscribeController::translateEnabled() const {
    return Settings::global().translateEnabled();
}

QString TranscribeController::recordDurationText() const {
    return TimeUtil::formatDuration(recordDuration_);
}

void TranscribeController::setSectionTranslation(int row, const QString& text) {
    transcript_.setTranslation(row, text);
}

QList<double> TranscribeController::waveformHeights(const QList<double>& levels, double availableWidth,
                                                    double barWidth, double minHeight,
                                                    double maxHeight) const {
    return waveformBarHeights(levels, {availableWidth, barWidth, minHeight, maxHeight});
}

QString TranscribeController::formatDuration(int seconds) const {
    return TimeUtil::formatDuration(seconds);
}

void TranscribeController::toggleFloating() {
    screenCall("the subtitle window", [&] {
        analytics(QStringLiteral("click_floating"));
        AppleTranslation::instance().startPip();
    });
}

void TranscribeController::saveFromButton() {
    analytics(QStringLiteral("click_mic_save"));
    spawn(stopRecording());
}

void TranscribeController::showTranscribePicker() {
    spawn(pickLanguages());
}

QCoro::Task<void> TranscribeController::pickLanguages() {
    std::weak_ptr<bool> alive = alive_;
    analytics(QStringLiteral("click_mic_setting"));
    const QString before = languages().transcribeCode();
    auto picker =
        Dialogs::instance().open(QStringLiteral("picker"), {{QStringLiteral("showTranslateSwitch"), true}});
    co_await picker;
    if (alive.expired() || closed_) co_return;
    loadTranslateLang();
    if (languages().transcribeCode() != before) stream_.reconnect();
}

} // namespace lingora
