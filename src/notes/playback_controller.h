// The note viewer's player: play and pause, the 10-second skips, the speeds, the position and length
// in whole seconds, and which section the playhead is in. The sound itself comes from an AudioPlayer.
#pragma once

#include "audio_player.h"

#include <QList>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace lingora {

class PlaybackController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the note viewer")
    Q_PROPERTY(bool available READ available NOTIFY availableChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY stateChanged)
    Q_PROPERTY(int position READ position NOTIFY positionChanged)
    Q_PROPERTY(int duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(double rate READ rate NOTIFY rateChanged)
    Q_PROPERTY(QString rateText READ rateText NOTIFY rateChanged)
    Q_PROPERTY(QList<double> rates READ rates CONSTANT)
    Q_PROPERTY(int currentSection READ currentSection NOTIFY currentSectionChanged)

  public:
    static constexpr int skipSeconds = 10;
    static constexpr double volume = 4.0;

    explicit PlaybackController(std::unique_ptr<AudioPlayer> player, QObject* parent = nullptr);

    bool available() const { return available_; }
    // Why the player cannot play, when it says (see AudioPlayer::unavailableReason).
    QString unavailableReason() const { return player_ ? player_->unavailableReason() : QString(); }
    bool playing() const { return state_ == AudioPlayer::State::Playing; }
    AudioPlayer::State state() const { return state_; }
    int position() const { return position_; }
    int duration() const { return duration_; }
    double rate() const { return rate_; }
    QString rateText() const { return QString::number(rate_, 'f', 1) + u'x'; }
    static QList<double> rates() { return {0.6, 0.7, 1.0, 1.5, 2.0}; }
    // The row of the section being heard, or -1 before playback has begun.
    int currentSection() const { return currentSection_; }

    // The length known before the player reports one (the note's own seconds).
    void setKnownDuration(int seconds);
    // The start seconds of the sections, in list order.
    void setSectionStarts(QList<qint64> starts);
    // Prepares the file for playback at nominal speed; false without an output device.
    bool load(const QString& wavPath);

    Q_INVOKABLE void togglePlay();
    // Only while playing: back to (now − 10 s) or to 0 at 9 s or less; forward without a limit.
    Q_INVOKABLE void skipBack();
    Q_INVOKABLE void skipForward();
    // The slider and the section chips: shown at once, then sought in whole seconds.
    Q_INVOKABLE void seekTo(double seconds);
    Q_INVOKABLE void setRate(double rate);
    void stop();

  signals:
    void availableChanged();
    void stateChanged();
    void positionChanged();
    void durationChanged();
    void rateChanged();
    void currentSectionChanged();
    void failed(const QString& text);

  private:
    void setPosition(int seconds);
    void updateCurrentSection();

    std::unique_ptr<AudioPlayer> player_;
    AudioPlayer::State state_ = AudioPlayer::State::Stopped;
    bool available_ = false;
    bool begun_ = false;
    int position_ = 0;
    int duration_ = 0;
    double rate_ = 1.0;
    int currentSection_ = -1;
    QList<qint64> starts_;
};

} // namespace lingora
