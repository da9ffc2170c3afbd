// In-process QUIC peers for the transport tests: a test CA, a server endpoint that echoes or
// records, and a UDP relay that can delay, drop and reorder datagrams with a fixed seed.
#pragma once

#include "quic_server.h"
#include "quic_session.h"
#include "test_certificates.h"

#include <QHash>
#include <QUdpSocket>

#include <memory>
#include <random>
#include <vector>

namespace lingora::quic::test {

struct Pki {
    lingora::test::TestCert ca;
    lingora::test::TestCert server;
    static Pki make();
    CertificatePolicy trustingCa() const;
};

// A server that records every message per connection and, when echo is on, sends each one back.
class RecordingServer {
  public:
    explicit RecordingServer(const lingora::test::TestCert& cert, bool echo = true,
                             const QHostAddress& bindTo = QHostAddress(QHostAddress::LocalHost));
    quint16 port() const { return endpoint.port(); }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }

    QuicServerEndpoint endpoint;
    std::vector<QByteArray> received;
    std::vector<QString> endings;   // one per ended connection, "" for an orderly close
    std::vector<quint16> peerPorts; // client port seen with each received message
    QuicServerConnection* last = nullptr;
    bool echo;
};

// Forwards datagrams between clients and one server; each client address gets its own upstream
// socket, as behind a NAT. Delay is applied per datagram with jitter, so jitter reorders.
class UdpRelay : public QObject {
  public:
    struct Link {
        int delayMs = 0;
        int jitterMs = 0;
        double lossRate = 0.0;
        bool blackhole = false; // drop everything
    };
    UdpRelay(quint16 serverPort, Link link, unsigned seed = 7);
    quint16 port() const { return front_.localPort(); }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }
    // Forgets the upstream sockets: the server sees every client come from a new address, as when
    // a NAT on the way rebinds.
    void rebind();
    Link link;
    int dropped = 0;
    int forwarded = 0;

  private:
    void forward(QUdpSocket* out, QByteArray data, const QHostAddress& to, quint16 port);
    QUdpSocket* upstreamFor(const QHostAddress& host, quint16 port);
    quint16 serverPort_;
    QUdpSocket front_;
    QHash<QString, QUdpSocket*> upstream_;
    std::mt19937 random_;
};

} // namespace lingora::quic::test
