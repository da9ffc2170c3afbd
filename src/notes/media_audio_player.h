// The audio player on Qt Multimedia and the default output device.
#pragma once

#include "audio_player.h"

class QMediaPlayer;
class QAudioOutput;

namespace lingora {

class MediaAudioPlayer final : public AudioPlayer {
    Q_OBJECT
  public:
    explicit MediaAudioPlayer(QObject* parent = nullptr);
    ~MediaAudioPlayer() override;

    bool available() const override { return player_ != nullptr; }
    QString unavailableReason() const override { return reason_; }
    void setSource(const QString& path) override;
    void play() override;
    void pause() override;
    void seek(qint64 ms) override;
    void setRate(double rate) override;
    void setVolume(double volume) override;

    // What the platform's media backend lacks to play a WAV file, as the user is told it; empty when
    // it has everything. Asked once per process (the backend's registry is read once as well).
    static QString backendProblem();

  private:
    // Both stay null without an output device or with an incomplete backend: a media pipeline is
    // never built for nothing to hear, nor where building it would crash.
    QMediaPlayer* player_ = nullptr;
    QAudioOutput* output_ = nullptr;
    QString reason_;
};

} // namespace lingora
