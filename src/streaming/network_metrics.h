// Transport metrics the QUIC library reports for a session.
#pragma once

#include <QtGlobal>

namespace lingora {

struct NetworkMetrics {
    quint32 queueBacklog = 0;
    quint64 writeCostUs = 0;
    quint64 rttUs = 0;
};

} // namespace lingora
