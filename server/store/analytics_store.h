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
    explicit AnalyticsStore(Database& db) : db_(db) {}

    void record(const AnalyticsEvent& event);
    std::vector<AnalyticsEvent> all();

  private:
    Database& db_;
};

} // namespace lingora::server
