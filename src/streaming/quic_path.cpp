/*
 * Refuses every session by throwing, so a caller never receives null.
 */
#include "quic_path.h"

#include "app_error.h"

namespace lingora {

std::shared_ptr<QuicPathSession> NoQuicPath::newInstance(quint64, quint64) {
    throw AppError(QStringLiteral("QUIC is not available"));
}

} // namespace lingora
