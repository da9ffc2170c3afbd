/*
 * Turns automatic settings into numbers and admits or refuses streams through tickets. A ticket
 * takes its place in the total and its place for the device in separate steps, and its destructor
 * gives back just what was taken. Device places are counted in memory under the shared mutex or,
 * once a store is set, as claims in that store.
 */
#include "stream_limits.h"

#include "store/stream_claims.h"

#include <QLoggingCategory>
#include <QThread>

#include <algorithm>

Q_LOGGING_CATEGORY(lcStreamLimits, "voxilo.limits")

namespace lingora::server {
namespace {

QString deviceLimitText(int perDevice) {
    return QStringLiteral("this device already has %1 recognition streams open; close one and try again")
        .arg(perDevice);
}

} // namespace

int StreamLimitSettings::threads() const {
    return decodingThreads > 0 ? decodingThreads : std::max(2, QThread::idealThreadCount());
}

// With 8 decoding threads this gives 32 streams; with one, 4 is raised to the minimum of 8.
int StreamLimitSettings::totalStreams() const {
    return streams > 0 ? streams : std::max(kMinStreams, kStreamsPerThread * threads());
}

StreamLimits::Ticket::~Ticket() {
    // The store is called before the mutex is taken, so a slow store does not hold up the counting
    // of other streams.
    if (claim_) {
        try {
            limits_.claims_->release(*claim_);
        } catch (const StoreError& e) {
            // Its replica's lease still ends it in the count.
            qCWarning(lcStreamLimits) << "cannot release a stream's place in the store:" << e.what();
        }
    }
    std::lock_guard lock(limits_.mutex_);
    if (entered_) --limits_.open_;
    if (device_) {
        const auto it = limits_.byDevice_.find(*device_);
        if (it != limits_.byDevice_.end() && --it->second <= 0) limits_.byDevice_.erase(it);
    }
}

bool StreamLimits::Ticket::enter(QString* why) {
    std::lock_guard lock(limits_.mutex_);
    if (entered_) return true;
    if (limits_.open_ >= limits_.total_) {
        *why = QStringLiteral(
                   "the server carries its most recognition streams (%1) at the moment; try again later")
                   .arg(limits_.total_);
        return false;
    }
    ++limits_.open_;
    entered_ = true;
    return true;
}

bool StreamLimits::Ticket::claimDevice(const std::string& device, QString* why) {
    if (limits_.claims_) {
        if (claim_) return true;
        try {
            claim_ =
                limits_.claims_->claim(QString::fromStdString(device), limits_.perDevice_, limits_.now_());
        } catch (const StoreError& e) {
            qCWarning(lcStreamLimits) << "cannot count the device's streams in the store:" << e.what();
            *why = QStringLiteral(
                "the server cannot count this device's streams at the moment; try again later");
            return false;
        }
        if (!claim_) *why = deviceLimitText(limits_.perDevice_);
        return claim_.has_value();
    }
    std::lock_guard lock(limits_.mutex_);
    if (device_) return true; // a stream belongs to the device of its first message
    int& count = limits_.byDevice_[device];
    // At a limit of 4 the fifth stream finds a count of 4 and is refused. The lookup above creates
    // a missing entry, so with a limit of 0 it is erased again and refused devices leave nothing
    // in the map.
    if (count >= limits_.perDevice_) {
        if (count == 0) limits_.byDevice_.erase(device);
        *why = deviceLimitText(limits_.perDevice_);
        return false;
    }
    ++count;
    device_ = device;
    return true;
}

int StreamLimits::open() const {
    std::lock_guard lock(mutex_);
    return open_;
}

} // namespace lingora::server
