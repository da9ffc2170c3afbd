/*
 * Supplies the peers of the QUIC tests: certificates under a test CA, a recording server and a UDP
 * relay. The server's handlers run from the event loop and fill public vectors that the tests
 * read, so a test must let the loop run before it looks. The relay sends traffic in both
 * directions through forward(), where loss and delay are decided for each datagram. Its link can
 * be changed while traffic flows and applies from the next datagram on.
 */
#include "quic_test_support.h"

#include <QNetworkDatagram>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

namespace lingora::quic::test {

Pki Pki::make() {
    Pki p;
    p.ca = lingora::test::makeCertificate({"QUIC Test CA", {}, {}, -3600, 86400, true});
    p.server = lingora::test::makeCertificate({"quic server", {"localhost"}, {"127.0.0.1"}}, &p.ca);
    return p;
}

CertificatePolicy Pki::trustingCa() const {
    CertificatePolicy policy;
    policy.trustedPem = ca.certPem;
    return policy;
}

RecordingServer::RecordingServer(const lingora::test::TestCert& cert, bool echo, const QHostAddress& bindTo)
    : echo(echo) {
    QString error;
    if (!endpoint.listen(bindTo, 0, cert.certPem, cert.keyPem, &error))
        ADD_FAILURE() << "listen failed: " << error.toStdString();
    QObject::connect(
        &endpoint, &QuicServerEndpoint::newConnection, &endpoint, [this](QuicServerConnection* c) {
            last = c;
            QObject::connect(c, &QuicConnection::messageReceived, c, [this, c](const QByteArray& m) {
                received.push_back(m);
                peerPorts.push_back(c->peerPort());
                // The message is recorded before it is echoed, so a client that holds the echo
                // knows that received already contains it.
                if (this->echo) c->send(m);
            });
            QObject::connect(c, &QuicConnection::ended, &endpoint, [this, c](const QString& error) {
                // A newer connection may have replaced last, so it is cleared only for the
                // connection that ended.
                if (last == c) last = nullptr;
                endings.push_back(error);
            });
        });
}

UdpRelay::UdpRelay(quint16 serverPort, Link l, unsigned seed)
    : link(l), serverPort_(serverPort), random_(seed) {
    front_.bind(QHostAddress::LocalHost, 0);
    connect(&front_, &QUdpSocket::readyRead, this, [this] {
        while (front_.hasPendingDatagrams()) {
            const QNetworkDatagram d = front_.receiveDatagram();
            QUdpSocket* up = upstreamFor(d.senderAddress(), quint16(d.senderPort()));
            forward(up, d.data(), QHostAddress::LocalHost, serverPort_);
        }
    });
}

QUdpSocket* UdpRelay::upstreamFor(const QHostAddress& host, quint16 port) {
    const QString key = QStringLiteral("%1:%2").arg(host.toString()).arg(port);
    // One socket per client address keeps the server's view of that client on a steady port until
    // rebind().
    if (auto* s = upstream_.value(key)) return s;
    auto* s = new QUdpSocket(this);
    s->bind(QHostAddress::LocalHost, 0);
    upstream_.insert(key, s);
    connect(s, &QUdpSocket::readyRead, this, [this, s, host, port] {
        while (s->hasPendingDatagrams())
            forward(&front_, s->receiveDatagram().data(), host, port);
    });
    return s;
}

void UdpRelay::rebind() {
    for (auto* s : std::as_const(upstream_))
        s->deleteLater();
    upstream_.clear();
}

void UdpRelay::forward(QUdpSocket* out, QByteArray data, const QHostAddress& to, quint16 port) {
    if (link.blackhole || std::uniform_real_distribution<double>(0, 1)(random_) < link.lossRate) {
        ++dropped;
        return;
    }
    ++forwarded;
    const int delay = link.delayMs +
                      (link.jitterMs > 0 ? std::uniform_int_distribution<int>(0, link.jitterMs)(random_) : 0);
    // rebind() can delete the socket while a datagram is still waiting out its delay; the guarded
    // pointer then turns null and the datagram is discarded.
    QPointer<QUdpSocket> target(out);
    QTimer::singleShot(delay, Qt::PreciseTimer, this, [target, data, to, port] {
        if (target) target->writeDatagram(data, to, port);
    });
}

} // namespace lingora::quic::test
