/*
 * Brings up one TLS gRPC server that carries all the services on the RPC address and on every line
 * address. start() picks or takes the line port and tryStart() does the binding, leaving server_
 * set only on success. shutdown() may be called repeatedly, and the destructor calls it before the
 * service members that the server points to are destroyed.
 */
#include "rpc_server.h"

#include <QTcpServer>
#include <QUdpSocket>

#include <grpcpp/security/server_credentials.h>
#include <grpcpp/server_builder.h>

#include <chrono>

namespace lingora::server {
namespace {

constexpr int kBindAttempts = 5;
constexpr int kMaxMessageBytes = 16 * 1024 * 1024;
// The client pings every 30 s even while idle; the library's default would call that abuse.
constexpr int kMinPingIntervalMs = 10'000;

// An IPv6 host needs brackets to set its colons apart from the port's: "::1" with 50051 becomes
// "[::1]:50051".
std::string address(const QString& host, quint16 port) {
    const QString h = host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(host) : host;
    return QStringLiteral("%1:%2").arg(h).arg(port).toStdString();
}

QString lineHost(int index) {
    return QStringLiteral("127.0.0.%1").arg(index + 1);
}

// A port free on 127.0.0.1 now, for TCP and (for the QUIC listener) for UDP on every line address;
// the binds that follow may still lose it to another process.
quint16 freePort() {
    // The probe holds the TCP port while the UDP binds are tried, and all sockets close on return.
    // 0 means no port was found.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
    for (int i = 0; i < kLineAddresses; ++i) {
        QUdpSocket udp;
        if (!udp.bind(QHostAddress(lineHost(i)), probe.serverPort())) return 0;
    }
    return probe.serverPort();
}

} // namespace

RpcServer::RpcServer(RpcContext& ctx)
    : hello_(ctx), stt_(ctx), language_(ctx), ocr_(ctx), translation_(ctx), device_(ctx), note_(ctx),
      recognition_(ctx) {}

RpcServer::~RpcServer() {
    shutdown();
}

bool RpcServer::start(const TlsIdentity& identity, const QString& host, quint16 rpcPort, quint16 streamPort,
                      QString* error) {
    // With streamPort 0 a lost race for the probed port is worth another try, up to five in all. A
    // fixed port gets a single attempt.
    for (int attempt = 0; attempt < (streamPort == 0 ? kBindAttempts : 1); ++attempt) {
        const quint16 lines = streamPort != 0 ? streamPort : freePort();
        if (lines != 0 && tryStart(identity, host, rpcPort, lines)) return true;
    }
    *error = QStringLiteral("cannot listen for gRPC on %1:%2 and the line port %3 of 127.0.0.1 to 127.0.0.%4")
                 .arg(host)
                 .arg(rpcPort)
                 .arg(streamPort)
                 .arg(kLineAddresses);
    return false;
}

bool RpcServer::tryStart(const TlsIdentity& identity, const QString& host, quint16 rpcPort,
                         quint16 streamPort) {
    grpc::SslServerCredentialsOptions tls;
    tls.pem_key_cert_pairs.push_back({identity.keyPem.toStdString(), identity.certificatePem.toStdString()});
    const auto credentials = grpc::SslServerCredentials(tls);
    grpc::ServerBuilder builder;
    int boundRpc = 0;
    builder.AddListeningPort(address(host, rpcPort), credentials, &boundRpc);
    for (int i = 0; i < kLineAddresses; ++i)
        builder.AddListeningPort(address(lineHost(i), streamPort), credentials);
    // Without this a second server could share our ports silently.
    builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
    builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 1);
    builder.AddChannelArgument(GRPC_ARG_HTTP2_MIN_RECV_PING_INTERVAL_WITHOUT_DATA_MS, kMinPingIntervalMs);
    builder.SetMaxReceiveMessageSize(kMaxMessageBytes);
    // The builder keeps plain pointers, so the services must outlive server_.
    for (grpc::Service* service : std::initializer_list<grpc::Service*>{
             &hello_, &stt_, &language_, &ocr_, &translation_, &device_, &note_, &recognition_})
        builder.RegisterService(service);
    server_ = builder.BuildAndStart();
    // boundRpc is filled in by BuildAndStart and stays 0 if the RPC port was not bound. With
    // rpcPort 0 it holds the port the system chose.
    if (!server_ || boundRpc == 0) {
        server_.reset();
        return false;
    }
    rpcPort_ = quint16(boundRpc);
    streamPort_ = streamPort;
    return true;
}

void RpcServer::shutdown() {
    if (!server_) return;
    // Calls still running after one second are cancelled; Wait then returns once they have ended.
    server_->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(1));
    server_->Wait();
    server_.reset();
}

} // namespace lingora::server
