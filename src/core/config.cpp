#include "config.h"

#include <QtGlobal>

namespace lingora::config {

QString value(const char* name, const QString& builtIn) {
    const QString v = qEnvironmentVariable((QByteArray("LINGORA_") + name).constData()).trimmed();
    return v.isEmpty() ? builtIn : v;
}

QStringList list(const char* name, const QStringList& builtIn) {
    const QString v = value(name, QString());
    if (v.isEmpty()) return builtIn;
    QStringList out;
    for (const QString& part : v.split(QLatin1Char(','))) {
        if (!part.trimmed().isEmpty()) out << part.trimmed();
    }
    return out.isEmpty() ? builtIn : out;
}

// Built-in hosts are loopback or reserved names only: voxilo-server answers RPC on 36247 locally;
// the 443 entries stand for the hosted service and are replaced through the settings.
QStringList rpcEndpoints() {
    return list("RPC_ENDPOINTS", {QStringLiteral("rpc.lingora.invalid:443"),
                                  QStringLiteral("localhost:36247"), QStringLiteral("127.0.0.1:36247")});
}

QStringList recognitionLines() {
    return list("RECOGNITION_LINES",
                {QStringLiteral("line1.lingora.invalid:443"), QStringLiteral("line2.lingora.invalid:443")});
}

QString supportContact() {
    return value("SUPPORT_CONTACT", QStringLiteral("support@lingora.example"));
}

// An HTTP echo that accepts form posts and answers 200: voxilo-server's "/echo".
QString networkProbeUrl() {
    return value("NETWORK_PROBE_URL", QStringLiteral("http://127.0.0.1:36248/echo"));
}

} // namespace lingora::config
