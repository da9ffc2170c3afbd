// The QUIC transport as start-up and line measurement use it: initialising our library once, and
// measuring a line's latency by QUIC handshakes.
#pragma once

#include "services.h"

namespace lingora::quic {

class RealQuicLibrary final : public QuicLibrary {
  public:
    // Fails (QuicError) when the QUIC stack cannot be used, which fails the start-up.
    QCoro::Task<void> initialize() override;
    // The fastest of `attempts` handshakes in ms; nothing when none succeeded (including a line
    // that is not host:port). Fails with the not-initialised error before initialize().
    QCoro::Task<std::optional<int>> measureQuicLatency(const QString& line, int attempts) override;
};

} // namespace lingora::quic
