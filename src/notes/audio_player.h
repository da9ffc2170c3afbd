// Plays one audio file: the platform audio service behind a small interface (tests use a fake).
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace lingora {

class AudioPlayer : public QObject {
    Q_OBJECT
  public:
    enum class State { Stopped, Playing, Paused, Completed };

    using QObject::QObject;
    // False when the machine has no audio output: nothing will ever play.
    virtual bool available() const = 0;
    // Why nothing will play, in words for the user; empty when the reason is only that there is no
    // output device.
    virtual QString unavailableReason() const { return {}; }
    virtual void setSource(const QString& path) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void seek(qint64 ms) = 0;
    virtual void setRate(double rate) = 0;
    // 1.0 is nominal full volume; what a backend makes of more is its own choice.
    virtual void setVolume(double volume) = 0;

  signals:
    void durationChanged(qint64 ms);
    void positionChanged(qint64 ms);
    void stateChanged(lingora::AudioPlayer::State state);
    void errorOccurred(const QString& text);
};

struct AudioPlayers {
    using Factory = std::function<std::unique_ptr<AudioPlayer>()>;
    // A new player from the installed factory (the Qt Multimedia backend unless a test replaced it).
    static std::unique_ptr<AudioPlayer> create();
    static void setFactory(Factory factory);
};

} // namespace lingora
