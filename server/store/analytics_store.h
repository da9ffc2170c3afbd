// Usage events posted by clients, kept so that tests and people can read them back.
#pragma once

#include "database.h"

#include <atomic>
#include <vector>

namespace lingora::server {

struct AnalyticsEvent {
    QString body; // the JSON text as posted
    QString measurementId;
    QString apiSecret;
    qint64 receivedAtMs = 0;
};

class AnalyticsStore {
  public:
    // A posted event is a few hundred bytes; a larger one is refused whole rather than cut, which
    // would leave JSON that no longer parses.
    static constexpr qsizetype maxEventBytes = 64 * 1024;

    // Events kept; past this the oldest are dropped, so that clients posting without end cannot fill
    // the disk. Each is at most maxEventBytes.
    static constexpr qint64 kDefaultMaxEvents = 10'000;

    explicit AnalyticsStore(Database& db, qint64 maxEvents = kDefaultMaxEvents)
        : db_(db), maxEvents_(maxEvents) {}

    // Stores the event, dropping the oldest beyond the cap; false (and nothing stored) when its body
    // is above maxEventBytes.
    bool record(const AnalyticsEvent& event);
    std::vector<AnalyticsEvent> all();
    // Events dropped for the cap since this store was opened.
    qint64 dropped() const { return dropped_; }

  private:
    Database& db_;
    const qint64 maxEvents_;
    std::atomic<qint64> dropped_{0};
};

} // namespace lingora::server
