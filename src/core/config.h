// Compiled-in defaults of every value the product leaves open, each overridable by LINGORA_<NAME>.
#pragma once

#include <QString>
#include <QStringList>

namespace lingora::config {

// The environment's LINGORA_<name> when set and not blank, else the built-in value.
QString value(const char* name, const QString& builtIn);
// A comma-separated list setting; blank entries are dropped.
QStringList list(const char* name, const QStringList& builtIn);

QStringList rpcEndpoints();     // LINGORA_RPC_ENDPOINTS
QStringList recognitionLines(); // LINGORA_RECOGNITION_LINES
QString supportContact();       // LINGORA_SUPPORT_CONTACT
QString networkProbeUrl();      // LINGORA_NETWORK_PROBE_URL

} // namespace lingora::config
