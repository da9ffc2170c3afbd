/*
 * Holds recent audio as a deque of chunks with a running byte total, and fills it even while
 * disconnected so that a reconnection has something to replay.
 */
#include "catch_up_replay.h"

namespace lingora {

void AudioSlidingWindow::addAudioData(const QByteArray& chunk) {
    chunks_.push_back(chunk);
    total_ += chunk.size();
    while (total_ > keptBytes && !chunks_.empty()) {
        total_ -= chunks_.front().size();
        chunks_.pop_front();
    }
}

QByteArray AudioSlidingWindow::getLastNSecondsAudio() const {
    const qsizetype wanted = std::min(total_, replayBytes);
    QByteArray out(wanted, Qt::Uninitialized);
    // Filled from the back: after chunks of 60,000 and 50,000 bytes, the newest starts at 46,000
    // and the older gives its last 46,000.
    qsizetype end = wanted;
    for (auto it = chunks_.rbegin(); it != chunks_.rend() && end > 0; ++it) {
        const qsizetype take = std::min(end, it->size());
        std::copy(it->constEnd() - take, it->constEnd(), out.begin() + (end - take));
        end -= take;
    }
    return out;
}

void AudioSlidingWindow::clearBuffer() {
    chunks_.clear();
    total_ = 0;
}

std::optional<QByteArray> CatchUpReplay::bufferFor(const QByteArray& chunk, bool connected) {
    std::optional<QByteArray> send;
    if (!connected) {
        reconnecting_ = true;
    } else if (reconnecting_) {
        reconnecting_ = false;
        send = window_.getLastNSecondsAudio() + chunk;
    } else {
        send = chunk;
    }
    // Added only after the replay is taken, or this chunk would go out twice.
    window_.addAudioData(chunk);
    return send;
}

} // namespace lingora
