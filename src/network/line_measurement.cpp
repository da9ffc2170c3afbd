/*
 * Holds the process-wide line measurement and forwards its work to AudioSelector and
 * LatencyService.
 */
#include "line_measurement.h"

#include "latency_service.h"
#include "rpc_selector.h"
#include "service_slot.h"

namespace lingora {

namespace {
// The slot keeps the default dropOnReset, so filling it registers a hook and Runtime::reset()
// drops the measurement; the next instance() builds a ServerLineMeasurement again.
ServiceSlot<LineMeasurement>& slot() {
    static ServiceSlot<LineMeasurement> s([] { return std::make_unique<ServerLineMeasurement>(); });
    return s;
}
} // namespace

LineMeasurement& LineMeasurement::instance() {
    return slot().get();
}

void LineMeasurement::install(std::unique_ptr<LineMeasurement> measurement) {
    slot().install(std::move(measurement));
}

QCoro::Task<QStringList> ServerLineMeasurement::loadAllStt() {
    return AudioSelector::loadAllStt();
}

QCoro::Task<QList<LineResult>> ServerLineMeasurement::measureAll(QStringList lines, bool useQuic) {
    return LatencyService::instance().measureAll(std::move(lines), useQuic);
}

} // namespace lingora
