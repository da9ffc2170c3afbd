/*
 * Forwards to the QUIC code as coroutines, so an exception from initializeQuic reaches the caller
 * through the awaited task.
 */
#include "real_quic_library.h"

#include "quic_session.h"

namespace lingora::quic {

QCoro::Task<void> RealQuicLibrary::initialize() {
    initializeQuic();
    co_return;
}

QCoro::Task<std::optional<int>> RealQuicLibrary::measureQuicLatency(const QString& line, int attempts) {
    co_return co_await QuicSession::measureQuicLatency(line, attempts);
}

} // namespace lingora::quic
