// Whether an HTTP request may come from a web page in a browser on some other site. Loopback is
// reachable from every page the user opens: a page must not be able to drive this server, neither
// through a DNS name of its own that resolves to us (rebinding: its requests then name that host in
// their Host header) nor by posting a form or a simple request to us (which browsers send without
// asking, only marking them with Origin and Sec-Fetch-Site).
#pragma once

#include "http_server.h"

#include <QSet>

#include <optional>

class QHostAddress;

namespace lingora::server {

struct ServedOrigin {
    QSet<QString> hosts; // host names and addresses (IPv6 without brackets), lower case
    quint16 port = 0;
};

// The names under which a server listening on this address is reached from this machine or, when
// it listens beyond loopback, from the network.
ServedOrigin servedOrigin(const QHostAddress& listening, quint16 port);

// The refusal of a request whose Host is not one of ours, or that a page of another site may have
// sent to change something; nullopt when it may go on. A route that takes forms (takesForms) still
// refuses them from another site.
std::optional<HttpReply> refuseForeignRequest(const QHttpServerRequest& request, const ServedOrigin& served,
                                              bool takesForms);

} // namespace lingora::server
