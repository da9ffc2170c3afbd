/*
 * Counts a device's open streams by joining claim rows with the lease rows of the replicas holding
 * them, so a replica that stops renewing drops out of the count before any row is deleted. Methods
 * that touch the store take db_.lock() first, and the two Locked helpers rely on their caller
 * holding it.
 */
#include "stream_claims.h"

namespace lingora::server {

void StreamClaims::renewLocked(qint64 nowMs) {
    db_.prepare("INSERT INTO replicas(id, seen_at) VALUES(?, ?) "
                "ON CONFLICT(id) DO UPDATE SET seen_at = excluded.seen_at")
        .bind(1, replica_)
        .bind(2, nowMs)
        .run();
}

int StreamClaims::countLocked(const QString& device, qint64 nowMs) {
    auto row = db_.prepare("SELECT COUNT(*) FROM stream_claims c JOIN replicas r ON r.id = c.replica "
                           "WHERE c.device = ? AND r.seen_at >= ?");
    // With nowMs at 100000 the oldest lease that counts is 85000; one seen at 84999 has run out.
    row.bind(1, device).bind(2, nowMs - kLeaseMs);
    return row.next() ? int(row.int64(0)) : 0;
}

std::optional<qint64> StreamClaims::claim(const QString& device, int limit, qint64 nowMs) {
    auto lock = db_.lock();
    // Count and insert share one transaction, so that two replicas cannot both take the last
    // place.
    Transaction tx(db_);
    // The count joins on this replica's lease row, so without a fresh one its own open streams
    // would be missed.
    renewLocked(nowMs);
    if (countLocked(device, nowMs) >= limit) return std::nullopt;
    auto row =
        db_.prepare("INSERT INTO stream_claims(replica, device, opened_at) VALUES(?, ?, ?) RETURNING id");
    row.bind(1, replica_).bind(2, device).bind(3, nowMs);
    if (!row.next()) throw StoreError("claim: no id for the new stream");
    const qint64 id = row.int64(0);
    row.run();
    tx.commit();
    return id;
}

void StreamClaims::release(qint64 claimId) {
    auto lock = db_.lock();
    db_.prepare("DELETE FROM stream_claims WHERE id = ?").bind(1, claimId).run();
}

int StreamClaims::count(const QString& device, qint64 nowMs) {
    auto lock = db_.lock();
    return countLocked(device, nowMs);
}

void StreamClaims::renew(qint64 nowMs) {
    auto lock = db_.lock();
    renewLocked(nowMs);
    const qint64 cutoff = nowMs - kForgetMs;
    // Claims go before their replicas, because the subquery finds them through the replica rows.
    // In the other order they would stay behind, out of reach of later renewals.
    db_.prepare("DELETE FROM stream_claims WHERE replica IN (SELECT id FROM replicas WHERE seen_at < ?)")
        .bind(1, cutoff)
        .run();
    db_.prepare("DELETE FROM replicas WHERE seen_at < ?").bind(1, cutoff).run();
}

void StreamClaims::leave() {
    auto lock = db_.lock();
    db_.prepare("DELETE FROM stream_claims WHERE replica = ?").bind(1, replica_).run();
    db_.prepare("DELETE FROM replicas WHERE id = ?").bind(1, replica_).run();
}

void StreamClaims::forgetAll() {
    auto lock = db_.lock();
    db_.exec("DELETE FROM stream_claims; DELETE FROM replicas");
}

} // namespace lingora::server
