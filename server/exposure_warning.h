// What an operator is told when the server listens beyond loopback.
#pragma once

#include <QString>

namespace lingora::server {

// Empty for a loopback address; else a warning naming what anyone on the network can then use.
QString exposureWarning(const QString& host, quint16 rpcPort, quint16 httpPort, bool admin);

} // namespace lingora::server
