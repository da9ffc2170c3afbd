// The recognition streams each device has open, counted in the store so that the per-device limit
// holds across every replica sharing it. Each replica renews a lease while it runs; the streams of a
// replica whose lease ran out (it crashed or lost the store) no longer count.
#pragma once

#include "database.h"

#include <optional>

namespace lingora::server {

class StreamClaims {
  public:
    // A replica that has not renewed its lease for this long is taken as gone.
    static constexpr qint64 kLeaseMs = 15'000;
    // How often a running replica renews it.
    static constexpr qint64 kRenewMs = 5'000;
    // Rows of replicas gone for this long are deleted.
    static constexpr qint64 kForgetMs = 10 * kLeaseMs;

    StreamClaims(Database& db, QString replica) : db_(db), replica_(std::move(replica)) {}

    // A place for one more stream of the device, or nullopt when it already has `limit` open on
    // live replicas. The id releases it.
    std::optional<qint64> claim(const QString& device, int limit, qint64 nowMs);
    void release(qint64 claimId);
    // Streams the device has open on live replicas.
    int count(const QString& device, qint64 nowMs);
    // This replica is alive; replicas gone for long are forgotten with their streams.
    void renew(qint64 nowMs);
    // Drops this replica's streams and lease (a clean stop).
    void leave();
    // Drops every replica's streams: for a store that only this process uses.
    void forgetAll();

    const QString& replica() const { return replica_; }

  private:
    int countLocked(const QString& device, qint64 nowMs);
    void renewLocked(qint64 nowMs);

    Database& db_;
    const QString replica_;
};

} // namespace lingora::server
