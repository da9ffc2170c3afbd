// The audio a session keeps for catching up after a reconnection: the last 20 s it captured, and
// the rule that sends the last 3 s of it ahead of the first chunk once the stream is back.
#pragma once

#include <QByteArray>

#include <deque>
#include <optional>

namespace lingora {

class AudioSlidingWindow {
  public:
    static constexpr qsizetype keptBytes = 640'000;  // 20 s of 16 kHz 16-bit mono
    static constexpr qsizetype replayBytes = 96'000; // 3 s

    // Appends the chunk, then drops the oldest chunks while more than 20 s are kept.
    void addAudioData(const QByteArray& chunk);
    // The newest min(total, 3 s) bytes as one array, cutting into the oldest chunk taken.
    QByteArray getLastNSecondsAudio() const;
    void clearBuffer();
    qsizetype totalBytes() const { return total_; }

  private:
    std::deque<QByteArray> chunks_;
    qsizetype total_ = 0;
};

// Decides what one captured chunk sends: nothing while the stream is down (the next send then
// catches up), the last 3 s followed by the chunk on the first send after that, else the chunk.
// Every chunk is kept in the window afterwards, sent or not.
class CatchUpReplay {
  public:
    std::optional<QByteArray> bufferFor(const QByteArray& chunk, bool connected);
    AudioSlidingWindow& window() { return window_; }
    bool reconnecting() const { return reconnecting_; }

  private:
    AudioSlidingWindow window_;
    bool reconnecting_ = false;
};

} // namespace lingora
