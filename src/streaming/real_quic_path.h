// The streaming client's QUIC sessions over our QUIC library (quic::QuicSession), and the
// product's installation of the library for start-up and line measurement.
#pragma once

#include "certificate_policy.h"
#include "quic_path.h"

#include <optional>

namespace lingora {

class RealQuicPath final : public QuicSessionFactory {
  public:
    // policy: the server-certificate rule; by default the one of the gRPC channels.
    explicit RealQuicPath(std::optional<CertificatePolicy> policy = std::nullopt)
        : policy_(std::move(policy)) {}
    std::shared_ptr<QuicPathSession> newInstance(quint64 keepAliveMs, quint64 idleTimeoutMs) override;

  private:
    std::optional<CertificatePolicy> policy_;
};

// Makes our QUIC library the runtime's QuicLibrary (initialised by the "quic init" start-up task,
// used for line latency).
void installQuicLibrary();

} // namespace lingora
