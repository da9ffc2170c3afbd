/*
 * Tells from the host address whether the server can be reached from outside this machine, and
 * words the warning for the operator if so.
 */
#include "exposure_warning.h"

#include <QHostAddress>

namespace lingora::server {

QString exposureWarning(const QString& host, quint16 rpcPort, quint16 httpPort, bool admin) {
    const QHostAddress address(host);
    if (address.isLoopback()) return {};
    const bool everywhere =
        address == QHostAddress::Any || address == QHostAddress::AnyIPv4 || address == QHostAddress::AnyIPv6;
    const QString where = everywhere ? QStringLiteral("every network interface of this machine")
                                     : QStringLiteral("the network address %1").arg(host);
    // Placeholders are filled lowest number first: host and place together, then the two ports,
    // then the admin clause, which is empty when the admin routes are off.
    return QStringLiteral(
               "voxilo-server: warning: --host %1 is not a loopback address, so this server listens on %2. "
               "Anyone who can reach this machine can now use gRPC port %3 (speech recognition, "
               "translation, text in images, QR sign-in, devices, notes; over TLS, with no password) "
               "and HTTP port %4 in plain text (the sign-in confirmation page, web translation, analytics "
               "collection, the address and probe endpoints%5). The recognition lines stay on "
               "127.0.0.1 to 127.0.0.5. Use a firewall, or leave out --host to serve this machine only.\n")
        .arg(host, where)
        .arg(rpcPort)
        .arg(httpPort)
        .arg(admin ? QStringLiteral(", and the admin routes to whoever has the admin token") : QString());
}

} // namespace lingora::server
