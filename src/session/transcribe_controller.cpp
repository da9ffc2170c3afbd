/*
 * Runs a microphone session by wiring recorder, stream, transcript, persistence and supervision
 * together. onInit() opens the stream and loads the note, onReady() starts the capture after a
 * short delay, and responses and one-second ticks then drive the transcript and the autosaves.
 * stopRecording() saves and leaves the screen, while onClose() takes the pieces down in a fixed
 * order. Coroutines here can outlive the object, so they test alive_ after an await before
 * touching members again, and start-up steps also test closed_.
 */
#include "transcribe_controller.h"

#include "app_global.h"
#include "async.h"
#include "audio_streaming_client.h"
#include "logging.h"
#include "notices.h"
#include "result_codes.h"
#include "runtime.h"
#include "screen_call.h"
#include "services.h"
#include "storage.h"
#include "stream_events.h"
#include "waveform.h"

#include <cmath>

namespace lingora {

// The base class is built first and copies what it needs from env; only then is env moved into
// env_, which the later members read. env_ must therefore stay declared before stream_, capture_
// and supervision_. Without a makeRecorder function the session has no recorder.
TranscribeController::TranscribeController(std::optional<QString> noteId, TranscribeEnvironment env)
    : SessionScreen(env.translate, env.settings, {}, {}, env.leave), env_(std::move(env)),
      routeId_(std::move(noteId)), stream_(env_.makeClient),
      capture_(env_.makeRecorder ? env_.makeRecorder() : nullptr),
      supervision_(env_.heartbeat, env_.settings,
                   {.heartbeatDue = [this] { return screenBuilt_ && recordState_ == RecorderState::record; },
                    .pause = [this] { capture_.pause(); },
                    .resume =
                        [this] {
                            // Resumes only from pause, so a capture that has stopped is not
                            // started again by the reminder.
                            if (recorder() && recorder()->state() == RecorderState::pause) capture_.resume();
                        },
                    .saveAndExit = [this] { return stopRecording(); }}) {
    connect(&persistence_, &SessionPersistence::saved, this, [this](qint64 id, qint64 audioBytes) {
        // Tells the capture how many audio bytes the stored note now covers.
        capture_.markSaved(audioBytes);
        emit saved(id);
    });
    connect(&supervision_, &SessionSupervision::ticked, this, [this] { tick(); });
    connect(&supervision_, &SessionSupervision::offline, this, &TranscribeController::offline);
    connect(&supervision_, &SessionSupervision::captureChanged, this,
            &TranscribeController::micButtonChanged);
    connect(&stream_, &SessionStream::latencyChanged, this, &TranscribeController::latencyChanged);
}

TranscribeController::~TranscribeController() {
    retire();
    // Qt would drop these connections only in the QObject destructor, after the members are gone;
    // a recorder signal during teardown would then reach a half-destroyed controller.
    for (auto& c : recorderConnections_)
        disconnect(c);
}

// --- start-up ---------------------------------------------------------------------------------

QCoro::Task<void> TranscribeController::onInit() {
    std::weak_ptr<bool> alive = alive_;
    if (auto* rec = recorder()) {
        // Connected before the note loads, so that no state change or failure is missed; the level
        // signal is connected only after loading.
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
    // The client exists only once the stream is open, so the capture receives it here, before any
    // recording can start.
    capture_.setClient(stream_.client());
    auto noteLoad = initNote();
    co_await noteLoad;
    // The screen can be closed while the note loads; the rest would then wake up a session that is
    // shutting down.
    if (alive.expired() || closed_) co_return;

    drawSessionId();
    capture_.setSessionId(sessionId());
    if (auto* rec = recorder())
        recorderConnections_.push_back(
            connect(rec, &AudioRecorder::amplitude, this, [this](double db) { onAmplitude(db); }));
    loadLanguages();
    persistence_.drawTitleNumber();
    textStyle_.load();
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
    // A continued note goes on counting from its stored duration: one saved at 120 seconds does
    // not start again at 0.
    recordDuration_ = int(note.duration.value_or(0));
    transcript_.restore(note.transcribe.value_or(QString()), note.id.value_or(0));
    later(100, [this] { emit scrollToBottomRequested(true); });
    emit appBarChanged();
}

void TranscribeController::onReady() {
    screenBuilt_ = true;
    later(readyDelayMs, [this] {
        // The screen may close within the 170 ms delay, and no recording may start after that.
        if (closed_) return;
        stream_.showConnectionWait(this);
        spawn(startRecording());
    });
}

// --- recording ----------------------------------------------------------------------------------

QCoro::Task<void> TranscribeController::startRecording() {
    std::weak_ptr<bool> alive = alive_;
    startTranscription();
    // A continued note passes its audio file name; a new one without audio passes an empty string.
    capture_.openFile(persistence_.note().audio.value_or(QString()));
    capture_.resetWindow();
    supervision_.resetReminder();
    const AppGlobal& g = env_.settings();
    RecordConfig config;
    config.autoGain = g.autoGain();
    config.echoCancel = g.echoCancel();
    config.noiseSuppress = true;
    config.recordSystemAudio = g.recordSystemAudio();
    auto start = settle(capture_.start(config));
    // A failed start arrives here as out.error and is handled below.
    const auto out = co_await start;
    if (alive.expired() || closed_) co_return;
    if (out.error) {
        // The screen stays without audio, but says why instead of looking as if it recorded.
        const QString reason = out.errorText();
        qCWarning(lcSession).noquote() << "Cannot start the capture:" << reason;
        Runtime::notices().removeAll();
        Runtime::notices().showNotice(QStringLiteral("无法录音：") + reason, 5000);
        // Makes stopped() true, so the button reflects that nothing records.
        captureEnded_ = true;
        emit micButtonChanged();
        emit captureFailed(reason);
        co_return;
    }
    supervision_.startTimers();
}

void TranscribeController::startTranscription() {
    listenToStream();
    firstResponse_ = true;
}

void TranscribeController::onAmplitude(double db) {
    // The sign of the level is ignored and the result never falls below 1: -30 dB gives 80 - 30 =
    // 50, while -100 dB would give -20 and becomes 1.
    const double value = std::max(1.0, 80.0 - std::fabs(db));
    waveform_.append(value);
    // Drops the oldest values, leaving the newest 100.
    while (waveform_.size() > waveformValues)
        waveform_.removeFirst();
    emit waveformChanged();
}

// --- responses ------------------------------------------------------------------------------------

void TranscribeController::onResponse(const voxilo::TextResponse& r) {
    // Responses can still arrive while onClose() waits for its pieces; they are ignored.
    if (closed_) return;
    // Handled before anything else, so a sign-off response is neither measured nor shown as text.
    if (r.code() == result_code::signedOff) {
        capture_.pause();
        supervision_.goOffline(QStringLiteral("transcribe_offline_%1").arg(r.code()));
        return;
    }
    stream_.measure(r);
    // A response with end -1 is measured but never shown. The first one clears the notices on
    // screen, such as the connection wait, if no text has come before it.
    if (r.end() == -1) {
        if (firstResponse_) {
            firstResponse_ = false;
            Runtime::notices().removeAll();
        }
        return;
    }
    if (!isBlank(QString::fromStdString(r.transcript())) && firstResponse_) {
        firstResponse_ = false;
        reportFirstRecognition();
    }
    show(r);
}

// --- timers ----------------------------------------------------------------------------------------

void TranscribeController::_updateRecordState(RecorderState state) {
    // recordState_ starts as stop, so a stop reported before any recording does not mark the
    // capture as ended.
    if (state == RecorderState::stop && recordState_ != RecorderState::stop) captureEnded_ = true;
    recordState_ = state;
    if (state == RecorderState::record)
        supervision_.startTimers();
    else
        supervision_.cancelTimers();
    emit micButtonChanged();
}

void TranscribeController::tick() {
    countSecond();
    emit connectionChanged();
    // Spawned rather than awaited, so a slow save does not hold up the tick.
    if (persistence_.autoSaveDue(recordDuration_)) spawn(autoSave());
}

void TranscribeController::toggleMic() {
    if (!recorder()) return;
    screenCall("pausing or resuming the recording", [&] {
        if (recorder()->state() == RecorderState::pause) {
            // Resuming by hand shows that the user is present, so the reminder's hour starts
            // afresh.
            supervision_.resetReminder();
            capture_.resume();
        } else {
            capture_.pause();
        }
        analytics(QStringLiteral("click_mic"));
    });
}

void TranscribeController::save() {
    spawn(stopRecording());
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
    // Keeps a blank last section, because recording goes on and that section is still open.
    auto saving = persistence_.autoSave(content(false));
    co_await saving;
}

QCoro::Task<void> TranscribeController::stopRecording() {
    std::weak_ptr<bool> alive = alive_;
    auto stopping = capture_.stop();
    co_await stopping;
    if (alive.expired()) co_return;
    // The file is closed before content() reads its name and byte count, so the saved note
    // describes the finished recording.
    capture_.closeFile();
    auto saving = persistence_.saveAndFinish(content(true));
    const bool stored = co_await saving;
    // If nothing was stored, the screen stays open instead of leaving.
    if (alive.expired() || !stored) co_return;
    leave();
}

// --- closing ---------------------------------------------------------------------------------------------

QCoro::Task<void> TranscribeController::onClose() {
    if (closed_) co_return;
    // Set before the first await, so a second call returns at once and a pending start gives up.
    closed_ = true;
    std::weak_ptr<bool> alive = alive_;
    DeviceUpdateEvent{}.push();
    // Disconnected before the shutdown, so the recorder's final stop does not reach
    // _updateRecordState() or the screen.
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
    // Must follow the wait for saves: stored() is what decides which audio is unsaved, and a save
    // still running could change it.
    capture_.discardUnsavedAudio(persistence_.stored());
    // The stream closes only after the capture has shut down, so the capture does not lose its
    // client while still running.
    auto stream = stream_.close();
    co_await stream;
    if (alive.expired()) co_return;
    closeTranscript();
    supervision_.close();
}

// --- what the screen binds to -----------------------------------------------------------------------------

void TranscribeController::setSectionTranslation(int row, const QString& text) {
    transcript_.setTranslation(row, text);
}

QList<double> TranscribeController::waveformHeights(const QList<double>& levels, double availableWidth,
                                                    double barWidth, double minHeight,
                                                    double maxHeight) const {
    return waveformBarHeights(levels, {availableWidth, barWidth, minHeight, maxHeight});
}

void TranscribeController::saveFromButton() {
    analytics(QStringLiteral("click_mic_save"));
    spawn(stopRecording());
}

} // namespace lingora
