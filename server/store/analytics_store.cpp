#include "analytics_store.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcAnalyticsStore, "voxilo.analytics")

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
    // Ids grow with every insert: everything at or below the newest id minus the cap is the oldest.
    auto drop = db_.prepare("DELETE FROM analytics WHERE id <= (SELECT MAX(id) FROM analytics) - ?");
    drop.bind(1, maxEvents_).run();
    if (const qint64 n = db_.changes(); n > 0) {
        const qint64 total = dropped_ += n;
        // The first drop, then every thousandth: a flood shows in the log without filling it.
        if (total == n || (total % 1000 == 0 && total > 0))
            qCWarning(lcAnalyticsStore) << "analytics store full (" << maxEvents_ << "events): dropped"
                                        << total << "of the oldest so far";
    }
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
