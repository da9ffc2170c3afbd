// The QUIC transport on loopback, client session against server endpoint in one process: how long a
// connection takes to set up (handshake with the certificate check, then an orderly close), and how
// many 1 KiB messages per second the client gets delivered to the server.
#include "async.h"
#include "quic_server.h"
#include "quic_session.h"
#include "test_certificates.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

using namespace lingora;
using namespace lingora::quic;

namespace {

constexpr qint64 kLimitMs = 10'000;

// Runs the event loop until the condition holds; false after kLimitMs of real time.
bool pumpUntil(const std::function<bool()>& condition) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > kLimitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// A test CA, a server certificate for 127.0.0.1 signed by it, and an endpoint that counts the
// messages and bytes it is delivered.
struct Server {
    lingora::test::TestCert ca;
    lingora::test::TestCert cert;
    QuicServerEndpoint endpoint;
    quint64 messages = 0;
    quint64 bytes = 0;
    quint64 ended = 0;
    QString error;

    Server() {
        ca = lingora::test::makeCertificate({"QUIC Bench CA", {}, {}, -3600, 86400, true});
        cert = lingora::test::makeCertificate({"quic bench server", {"localhost"}, {"127.0.0.1"}}, &ca);
        if (!endpoint.listen(QHostAddress::LocalHost, 0, cert.certPem, cert.keyPem, &error)) return;
        QObject::connect(
            &endpoint, &QuicServerEndpoint::newConnection, &endpoint, [this](QuicServerConnection* c) {
                QObject::connect(c, &QuicConnection::messageReceived, c, [this](const QByteArray& m) {
                    ++messages;
                    bytes += quint64(m.size());
                });
                QObject::connect(c, &QuicConnection::ended, &endpoint, [this](const QString&) { ++ended; });
            });
    }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(endpoint.port()); }
    CertificatePolicy policy() const {
        CertificatePolicy p;
        p.trustedPem = ca.certPem;
        return p;
    }
};

std::unique_ptr<Server> g_server; // made once QUIC is initialised, gone before the application

Server& server() {
    return *g_server;
}

// A session connected to the server; empty with the reason in *error when it could not connect.
QuicSession::Ptr connectSession(bool* closed, QString* error) {
    auto session = QuicSession::newInstance();
    session->setCertificatePolicy(server().policy());
    session->setClosedHandler([closed] { *closed = true; });
    session->setErrorHandler([error](const QString& e) { *error = e; });
    auto out = spawn(session->connectAndListen(server().address()));
    if (!pumpUntil([&] { return out->done; })) {
        *error = QStringLiteral("handshake did not complete");
        return {};
    }
    if (out->error) {
        *error = out->errorText();
        return {};
    }
    return session;
}

// One connection per iteration: handshake (certificate checked against the test CA), then close,
// until the client has seen the connection end and the server has let go of it.
void BM_Handshake(benchmark::State& state) {
    if (!server().error.isEmpty()) return state.SkipWithError(server().error.toStdString().c_str());
    for (auto _ : state) {
        bool closed = false;
        QString error;
        const quint64 endedBefore = server().ended;
        auto session = connectSession(&closed, &error);
        if (!session) return state.SkipWithError(error.toStdString().c_str());
        session->closeSession();
        if (!pumpUntil([&] { return closed && server().ended > endedBefore; }))
            return state.SkipWithError("the connection did not end in order");
        session.reset();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Handshake)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Batches of 1 KiB messages from the client; an iteration ends when the server has been delivered
// every message of its batch. Items and bytes are the messages counted at the server.
void BM_Throughput1KiB(benchmark::State& state) {
    if (!server().error.isEmpty()) return state.SkipWithError(server().error.toStdString().c_str());
    const int batch = int(state.range(0));
    bool closed = false;
    QString error;
    auto session = connectSession(&closed, &error);
    if (!session) return state.SkipWithError(error.toStdString().c_str());
    QByteArray message(1024, 'm');
    const quint64 messagesBefore = server().messages;
    const quint64 bytesBefore = server().bytes;
    quint64 sent = 0;
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i) {
            message[0] = char(sent + i); // not the same bytes every time
            auto out = spawn(session->sendBuffer(message));
            if (!out->done && !pumpUntil([&] { return out->done; }))
                return state.SkipWithError("a send was not accepted");
            if (out->error) return state.SkipWithError(out->errorText().toStdString().c_str());
        }
        sent += quint64(batch);
        if (!pumpUntil([&] { return server().messages - messagesBefore >= sent || !error.isEmpty(); }))
            return state.SkipWithError("the server was not delivered every message");
        if (!error.isEmpty()) return state.SkipWithError(error.toStdString().c_str());
    }
    state.SetItemsProcessed(int64_t(server().messages - messagesBefore));
    state.SetBytesProcessed(int64_t(server().bytes - bytesBefore));
    session->closeSession();
    pumpUntil([&] { return closed || !error.isEmpty(); });
}
BENCHMARK(BM_Throughput1KiB)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("lingora.*=false"));
    try {
        initializeQuic();
    } catch (const std::exception& e) {
        fprintf(stderr, "QUIC cannot be used: %s\n", e.what());
        return 1;
    }
    g_server = std::make_unique<Server>();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_server->endpoint.close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    g_server.reset();
    return 0;
}
