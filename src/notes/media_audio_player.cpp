/*
 * Plays audio through Qt Multimedia and tells its owner about duration, position, state and errors
 * with the signals of AudioPlayer. Code that needs a player asks AudioPlayers::create(), which
 * runs the installed factory, by default one making a MediaAudioPlayer. The constructor first
 * checks for an output device and a complete backend; if either fails, no pipeline is built and
 * the playback calls do nothing.
 */
#include "media_audio_player.h"

#include "logging.h"
#include "service_slot.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QStringList>
#include <QUrl>

#if LINGORA_GSTREAMER_PROBE
#include <gst/gst.h>
#endif

namespace lingora {

namespace {
// A function-local static is built on first use, so the factory is ready even when called during
// static initialization elsewhere.
ServiceSlot<AudioPlayers::Factory>& factorySlot() {
    static ServiceSlot<AudioPlayers::Factory> slot([] {
        return std::make_unique<AudioPlayers::Factory>([] { return std::make_unique<MediaAudioPlayer>(); });
    });
    return slot;
}
} // namespace

std::unique_ptr<AudioPlayer> AudioPlayers::create() {
    return factorySlot().get()();
}

// Affects later create() calls only; players already handed out stay as they are.
void AudioPlayers::setFactory(Factory factory) {
    factorySlot().install(std::make_unique<Factory>(std::move(factory)));
}

QString MediaAudioPlayer::backendProblem() {
#if LINGORA_GSTREAMER_PROBE
    // The lambda runs once and its answer is kept, so changing QT_MEDIA_BACKEND or adding plugins
    // later shows only after a restart.
    static const QString problem = [] {
        // Qt picks GStreamer on Linux unless told otherwise.
        const QByteArray backend = qgetenv("QT_MEDIA_BACKEND");
        if (!backend.isEmpty() && backend != "gstreamer") return QString();
        GError* error = nullptr;
        // gst_init_check reports failure, where gst_init would end the process. The error text is
        // copied before the GError is freed.
        if (!gst_init_check(nullptr, nullptr, &error)) {
            const QString why = error ? QString::fromUtf8(error->message) : QString();
            if (error) g_error_free(error);
            return QStringLiteral("音频播放组件无法启动（GStreamer：%1），无法播放").arg(why);
        }
        // The elements Qt's player and audio output build their pipeline from, and the WAV parser;
        // GStreamer's base and good plugin sets provide them.
        static const char* const needed[] = {
            "decodebin", "uridecodebin",  "input-selector", "queue",        "identity",
            "fakesink",  "videoconvert",  "videoscale",     "audioconvert", "audioresample",
            "volume",    "autoaudiosink", "wavparse"};
        QStringList missing;
        for (const char* name : needed) {
            // This only looks the element up and creates none; the factory found is a reference
            // that must be given back. The loop goes on after a miss, so the message names every
            // missing element.
            if (GstElementFactory* factory = gst_element_factory_find(name))
                gst_object_unref(factory);
            else
                missing << QLatin1String(name);
        }
        if (missing.isEmpty()) return QString();
        qCWarning(lcNotes).noquote() << "GStreamer lacks" << missing.join(u',')
                                     << "(gstreamer1.0-plugins-base and -good): playback unavailable";
        return QStringLiteral("缺少音频播放组件（GStreamer：%1），无法播放")
            .arg(missing.join(QStringLiteral(", ")));
    }();
    return problem;
#else
    return {};
#endif
}

MediaAudioPlayer::MediaAudioPlayer(QObject* parent) : AudioPlayer(parent) {
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    // Here reason_ stays empty: available() is false and unavailableReason() has no text.
    if (device.isNull()) {
        qCInfo(lcNotes) << "no audio output device: playback unavailable";
        return;
    }
    reason_ = backendProblem();
    if (!reason_.isEmpty()) return;
    // Both objects are children of this player, so QObject deletes them after the destructor body
    // has run.
    player_ = new QMediaPlayer(this);
    output_ = new QAudioOutput(device, this);
    player_->setAudioOutput(output_);
    connect(player_, &QMediaPlayer::durationChanged, this, &AudioPlayer::durationChanged);
    connect(player_, &QMediaPlayer::positionChanged, this, &AudioPlayer::positionChanged);
    // Qt reports the stopped state both at the end of the media and after stop(), so the media
    // status decides between Completed and Stopped.
    connect(player_, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState s) {
        if (s == QMediaPlayer::PlayingState)
            emit stateChanged(State::Playing);
        else if (s == QMediaPlayer::PausedState)
            emit stateChanged(State::Paused);
        else if (player_->mediaStatus() == QMediaPlayer::EndOfMedia)
            emit stateChanged(State::Completed);
        else
            emit stateChanged(State::Stopped);
    });
    connect(player_, &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error, const QString& text) { emit errorOccurred(text); });
}

MediaAudioPlayer::~MediaAudioPlayer() {
    // Stopping reports a last position and state; whoever owns this player is already being torn
    // down and must not hear it.
    if (!player_) return;
    player_->disconnect(this);
    player_->stop();
}

void MediaAudioPlayer::setSource(const QString& path) {
    // fromLocalFile keeps characters such as "#" or "?" as part of the file name instead of
    // reading them as URL syntax.
    if (player_) player_->setSource(QUrl::fromLocalFile(path));
}
void MediaAudioPlayer::play() {
    if (player_) player_->play();
}
void MediaAudioPlayer::pause() {
    if (player_) player_->pause();
}
void MediaAudioPlayer::seek(qint64 ms) {
    if (player_) player_->setPosition(ms);
}
void MediaAudioPlayer::setRate(double rate) {
    if (player_) player_->setPlaybackRate(rate);
}
void MediaAudioPlayer::setVolume(double volume) {
    // QAudioOutput takes 0..1 and keeps a larger value at full volume.
    if (output_) output_->setVolume(float(volume));
}

} // namespace lingora
