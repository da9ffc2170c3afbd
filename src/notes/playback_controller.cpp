/*
 * Turns an AudioPlayer's millisecond reports into whole-second state and works out which section
 * is being heard. Until load() succeeds, togglePlay() does nothing and seekTo() moves only the
 * shown position. Jumps by the user and reports from the player both pass through setPosition(),
 * which keeps the current section in step.
 */
#include "playback_controller.h"

#include "logging.h"

namespace lingora {

PlaybackController::PlaybackController(std::unique_ptr<AudioPlayer> player, QObject* parent)
    : QObject(parent), player_(std::move(player)) {
    if (!player_) return;
    connect(player_.get(), &AudioPlayer::durationChanged, this, [this](qint64 ms) {
        const int seconds = int(ms / 1000);
        // A report below one second, such as 999 ms, divides to 0 and is dropped, so the length
        // set by setKnownDuration() stays.
        if (seconds <= 0 || seconds == duration_) return;
        duration_ = seconds;
        emit durationChanged();
    });
    connect(player_.get(), &AudioPlayer::positionChanged, this,
            [this](qint64 ms) { setPosition(int(ms / 1000)); });
    connect(player_.get(), &AudioPlayer::stateChanged, this, [this](AudioPlayer::State s) {
        if (s == state_) return;
        state_ = s;
        // Not cleared on pause, so position 0 still belongs to a section once playback has begun.
        if (s == AudioPlayer::State::Playing) begun_ = true;
        updateCurrentSection();
        emit stateChanged();
    });
    connect(player_.get(), &AudioPlayer::errorOccurred, this, [this](const QString& text) {
        qCWarning(lcNotes).noquote() << "Audio init error:" << text;
        emit failed(text);
    });
}

void PlaybackController::setKnownDuration(int seconds) {
    if (seconds == duration_) return;
    duration_ = std::max(0, seconds);
    emit durationChanged();
}

void PlaybackController::setSectionStarts(QList<qint64> starts) {
    starts_ = std::move(starts);
    updateCurrentSection();
}

bool PlaybackController::load(const QString& wavPath) {
    if (!player_ || !player_->available()) return false;
    player_->setRate(1.0);
    player_->setSource(wavPath);
    player_->setVolume(volume);
    if (!available_) {
        available_ = true;
        emit availableChanged();
    }
    return true;
}

void PlaybackController::togglePlay() {
    if (!available_) return;
    if (playing())
        player_->pause();
    else
        player_->play();
}

void PlaybackController::skipBack() {
    if (!playing()) return;
    // Position 9 goes to 0, and 25 goes to 15.
    const int target = position_ <= skipSeconds - 1 ? 0 : position_ - skipSeconds;
    setPosition(target);
    player_->seek(qint64(target) * 1000);
}

void PlaybackController::skipForward() {
    if (!playing()) return;
    const int target = position_ + skipSeconds;
    setPosition(target);
    player_->seek(qint64(target) * 1000);
}

void PlaybackController::seekTo(double seconds) {
    const int target = std::max(0, int(seconds));
    setPosition(target);
    if (available_) player_->seek(qint64(target) * 1000);
}

void PlaybackController::setRate(double rate) {
    // The comparison is exact, so a speed outside the list, such as 1.25, is ignored.
    if (!rates().contains(rate)) return;
    if (available_) player_->setRate(rate);
    if (qFuzzyCompare(rate, rate_)) return;
    rate_ = rate;
    emit rateChanged();
}

void PlaybackController::stop() {
    if (available_ && playing()) player_->pause();
}

void PlaybackController::setPosition(int seconds) {
    if (seconds == position_) return;
    position_ = seconds;
    updateCurrentSection();
    emit positionChanged();
}

void PlaybackController::updateCurrentSection() {
    int row = -1;
    if (begun_ || position_ > 0) {
        // The last row whose start is not after the position wins: starts 0, 12 and 30 at position
        // 15 give row 1.
        for (int i = 0; i < starts_.size(); ++i)
            if (starts_[i] <= position_) row = i;
        // Ahead of the first start the first row is used: starts 5 and 20 at position 2 give row
        // 0.
        if (row < 0 && !starts_.isEmpty()) row = 0;
    }
    if (row == currentSection_) return;
    currentSection_ = row;
    emit currentSectionChanged();
}

} // namespace lingora
