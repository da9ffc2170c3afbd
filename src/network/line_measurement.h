// What the line selection page measures with, behind one small interface so that the page can be
// driven without servers; the installed backend is the server's line list and LatencyService.
#pragma once

#include "line_result.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QStringList>

#include <memory>

namespace lingora {

class LineMeasurement {
  public:
    virtual ~LineMeasurement() = default;

    static LineMeasurement& instance();
    static void install(std::unique_ptr<LineMeasurement> measurement);

    // The server's recognition lines (AudioSelector::loadAllStt); never fails.
    virtual QCoro::Task<QStringList> loadAllStt() = 0;
    // Every line measured at once, sorted by latency (LatencyService::measureAll).
    virtual QCoro::Task<QList<LineResult>> measureAll(QStringList lines, bool useQuic) = 0;
};

class ServerLineMeasurement final : public LineMeasurement {
  public:
    QCoro::Task<QStringList> loadAllStt() override;
    QCoro::Task<QList<LineResult>> measureAll(QStringList lines, bool useQuic) override;
};

} // namespace lingora
