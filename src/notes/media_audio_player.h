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
    void setSource(const QString& path) override;
    void play() override;
    void pause() override;
    void seek(qint64 ms) override;
    void setRate(double rate) override;
    void setVolume(double volume) override;

  private:
    // Both stay null without an output device: a media pipeline is never built for nothing to hear.
    QMediaPlayer* player_ = nullptr;
    QAudioOutput* output_ = nullptr;
};

} // namespace lingora
