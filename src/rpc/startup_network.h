// The first-connection lookups over the real services.
#pragma once

#include "startup.h"

namespace lingora {

class RpcStartupNetwork final : public StartupNetwork {
  public:
    QCoro::Task<std::optional<QString>> getPublicIP() override;
    QCoro::Task<QStringList> loadRpcList() override;
    QCoro::Task<QStringList> loadAllStt() override;
    QCoro::Task<LineResult> findBestEndpoint(QStringList lines, bool useQuic) override;
};

// Puts the network-backed services (analytics collector) in place of the log-only defaults.
void installNetworkServices();

} // namespace lingora
