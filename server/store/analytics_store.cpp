#include "analytics_store.h"

namespace lingora::server {

bool AnalyticsStore::record(const AnalyticsEvent& event) {
    const QByteArray body = event.body.toUtf8();
    if (body.size() > maxEventBytes) return false;
    auto lock = db_.lock();
    db_.prepare("INSERT INTO analytics(received_at, measurement_id, api_secret, body) VALUES(?, ?, ?, ?)")
        .bind(1, event.receivedAtMs)
        .bind(2, event.measurementId)
        .bind(3, event.apiSecret)
        .bind(4, event.body)
        .run();
    return true;
}

std::vector<AnalyticsEvent> AnalyticsStore::all() {
    auto lock = db_.lock();
    auto row = db_.prepare("SELECT body, measurement_id, api_secret, received_at FROM analytics ORDER BY id");
    std::vector<AnalyticsEvent> out;
    while (row.next())
        out.push_back({row.text(0), row.text(1), row.text(2), row.int64(3)});
    return out;
}

} // namespace lingora::server
