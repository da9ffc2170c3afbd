/*
 * Connects the captured system sound with the streaming client for one session. initVariant
 * creates the client, gives it to the audio side and starts taking chunks, startCapture then asks
 * the platform to record, and closeVariant takes everything down in order. The client is shared
 * with the audio side, so the accessors here check for null before using it.
 */
#include "record_screen_transcribe_controller.h"

#include "async.h"
#include "audio_streaming_client.h"
#include "logging.h"
#include "runtime.h"
#include "screen_audio_source.h"

namespace lingora {

RecordScreenTranscribeController::RecordScreenTranscribeController(ScreenSessionEnvironment env)
    : ScreenSessionController(std::move(env)),
      audio_(std::make_unique<SessionCapture>(std::make_unique<ScreenAudioSource>(),
                                              RecordingSink::Mode::Overwrite)) {
    connect(&persistence_, &SessionPersistence::saved, this,
            [this](qint64, qint64 audioBytes) { audio_->markSaved(audioBytes); });
}

RecordScreenTranscribeController::~RecordScreenTranscribeController() {
    if (audioClient_) audioClient_->clean();
}

void RecordScreenTranscribeController::initVariant() {
    audioClient_ = env_.makeClient();
    audio_->setClient(audioClient_);
    audio_->setSessionId(sessionId());
    connectivitySub_ = Runtime::bus().on<ConnectivityChangedEvent>([this](const ConnectivityChangedEvent& e) {
        const bool up = e.connected;
        // The reaction waits a second and uses the state the event carried, not the state at that
        // later time. Going offline sets the latency to 9999; the client is told of the change in
        // both directions.
        later(1000, [this, up] {
            if (!up) {
                latencyMs_ = 9999;
                emit latencyChanged();
            }
            if (audioClient_) audioClient_->netWorkChange();
        });
    });
    // The platform's chunks are taken from now on; the file opens when the session starts.
    spawn(audio_->start(RecordConfig{}));
}

QCoro::Task<bool> RecordScreenTranscribeController::startCapture() {
    audio_->setLanguageCode(languages().transcribeCode());
    return capture_.startRecording();
}

// The order matters: the audio side stops first, then running saves finish, and only then can
// unsaved audio be discarded against what was stored. The controller may be destroyed during a
// wait, hence the checks before members are touched again. The last two waits use only the local
// client pointer, which keeps the client alive.
QCoro::Task<void> RecordScreenTranscribeController::closeVariant() {
    std::weak_ptr<bool> alive = alive_;
    connectivitySub_.cancel();
    auto down = audio_->shutdown();
    co_await down;
    if (alive.expired()) co_return;
    // A save under way decides what the stored note accounts for.
    auto saves = persistence_.waitForSaves();
    co_await saves;
    if (alive.expired()) co_return;
    audio_->discardUnsavedAudio(persistence_.stored());
    if (auto client = audioClient_) {
        client->clean();
        auto close = settle(client->closeStream());
        co_await close;
        auto shut = settle(client->shutdown());
        co_await shut;
    }
}

void RecordScreenTranscribeController::onSpokenLanguageChanged() {
    audio_->setLanguageCode(languages().transcribeCode());
    if (audioClient_) audioClient_->scheduleReconnect();
}

bool RecordScreenTranscribeController::connected() const {
    return audioClient_ && audioClient_->connected();
}

QString RecordScreenTranscribeController::endpoint() const {
    return audioClient_ ? audioClient_->endpoint() : QString();
}

QString RecordScreenTranscribeController::transportName() const {
    return audioClient_ ? QString::fromLatin1(transportModeName(audioClient_->mode())) : QString();
}

} // namespace lingora
