// Usage events posted by clients, kept so that tests and people can read them back.
#pragma once

#include "database.h"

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

    explicit AnalyticsStore(Database& db) : db_(db) {}

    // Stores the event; false (and nothing stored) when its body is above maxEventBytes.
    bool record(const AnalyticsEvent& event);
    std::vector<AnalyticsEvent> all();

  private:
    Database& db_;
};

} // namespace lingora::server
