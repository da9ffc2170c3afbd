// The streaming client's QUIC path: probing a line, adopting the session, the hand-over to gRPC,
// and messages on the adopted session. Virtual time over a scripted library, plus one run over
// real sockets against an in-process QUIC server.
#include "test_support.h"

#include "audio_streaming_client.h"
#include "events.h"
#include "fake_quic.h"
#include "fake_recognition.h"
#include "quic_server.h"
#include "real_quic_path.h"
#include "settings.h"
#include "storage.h"
#include "test_certificates.h"

#include <QLoggingCategory>

using namespace lingora;
using namespace lingora::test;

namespace {

// Drives the streaming client over two scripted transports, one for gRPC and one for QUIC, and
// checks which one it ends up using. The fixture stores the endpoint and mode, captures the stream
// log and subscribes to status and response events before a client exists. Tests then create the
// client, run its pending work and advance the virtual clock, and read what the fakes recorded:
// sessions requested, messages sent, gRPC streams opened. The last test swaps in real time and a
// real server. The log list is global because Qt's message handler is a plain function with no
// state.
QStringList streamLog;
// Keeps only the stream category; messages of other categories that reach the handler are dropped.
void captureStreamLog(QtMsgType, const QMessageLogContext& ctx, const QString& text) {
    if (QByteArray(ctx.category) == "lingora.stream") streamLog << text;
}

// True as soon as one of the three is present, so a false result proves that all are absent.
bool hasMetricsFields(const voxilo::AudioRequest& r) {
    return r.has_queuebacklog() || r.has_writecostus() || r.has_rttus();
}

} // namespace

class QuicPathTest : public RuntimeTest {
  protected:
    void SetUp() override {
        // The base class goes first because it supplies the runtime and the virtual clock that the
        // rest relies on.
        RuntimeTest::SetUp();
        // Clients made without a LineChoice take their line from these settings, so they must be
        // stored before a client is created.
        Settings::storage().setEndpoint("127.0.0.1:36249");
        Settings::storage().setMode("quic");
        // The list outlives a test, and lines left by an earlier one would spoil the counts.
        streamLog.clear();
        QLoggingCategory::setFilterRules("lingora.stream=true");
        qInstallMessageHandler(captureStreamLog);
        statusSub =
            Runtime::bus().on<AudioStreamStatusEvent>([this](const auto& e) { states.push_back(e.state); });
        responseSub = Runtime::bus().on<ResponseStreamEvent>(
            [this](const ResponseStreamEvent& e) { responses.push_back(e.response); });
    }
    void TearDown() override {
        // The client is destroyed while the handler and the runtime are still in place, since it
        // may log or use them on its way out.
        client.reset();
        qInstallMessageHandler(nullptr);
        QLoggingCategory::setFilterRules("lingora.*=false");
        RuntimeTest::TearDown();
    }
    // Counts the lines that contain the text, not its occurrences: a line that holds it twice
    // counts once.
    int logged(const QString& text) const { return int(streamLog.filter(text).size()); }
    // A client that has adopted a QUIC session.
    void connectQuic() {
        client = std::make_unique<AudioStreamingClient>(transport, quic);
        // The fake line answers without delay by default, so the probe completes in pending work
        // and the clock stays where it was.
        clock->runPending();
        ASSERT_TRUE(client->connected());
        ASSERT_EQ(client->mode(), TransportMode::quic);
    }

    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
    std::shared_ptr<FakeQuicPath> quic = std::make_shared<FakeQuicPath>();
    std::unique_ptr<AudioStreamingClient> client;
    std::vector<ConnectionState> states;
    std::vector<voxilo::TextResponse> responses;
    Subscription statusSub;
    Subscription responseSub;
};

// Every way a probe can fail ends on gRPC at its own moment, with every probe session closed.
TEST_F(QuicPathTest, FailedProbesHandTheLineToGrpc) {
    using Line = FakeQuicSession::Line;
    // `attempts` is the number of sessions asked for, `fallbackAtMs` the virtual time from the
    // client's creation to the opening of the gRPC stream, and `log` a text that must appear in
    // exactly one line.
    struct Case {
        const char* name;
        Line line;
        qint64 sendDelayMs;
        bool failCreate;
        std::size_t attempts;
        qint64 fallbackAtMs;
        const char* log;
    };
    // The times follow from two limits. An unanswered handshake is given up after 1000 ms; a send
    // that hangs for 10,000 ms, or an answer due at 3000 ms, is cut off by the overall 2500 ms. A
    // refusal costs no time, so both attempts and the fallback happen at 0 ms.
    const std::vector<Case> cases = {
        {"refused at once: tried twice", Line::refuse, 0, false, 2, 0,
         "Attempt 2 Failed: connection refused"},
        {"no session can be made: tried twice", Line::answer, 0, true, 2, 0,
         "Attempt 2 Failed: library not loaded"},
        {"handshake never answered: once, after 1 s", Line::silent, 0, false, 1, 1000,
         "Not enough time for retry 2, aborting."},
        {"sending hangs: the overall limit", Line::silent, 10'000, false, 1, 2500, "QUIC 尝试耗时: 2500 ms"},
        {"answer after the limit: withdrawn", Line::answer, 3000, false, 1, 2500,
         "Connection succeeded but mode already switched to TCP. Aborting QUIC."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        streamLog.clear();
        // Fresh fakes for each case, so that the sessions and streams counted below belong to this
        // case alone.
        transport = std::make_shared<FakeTransport>();
        quic = std::make_shared<FakeQuicPath>();
        quic->line = c.line;
        quic->sendDelayMs = c.sendDelayMs;
        quic->failCreate = c.failCreate;
        const qint64 start = clock->monotonicMs();
        client = std::make_unique<AudioStreamingClient>(transport, quic);
        clock->runPending();
        // The expected times are multiples of 10, so steps of 10 ms meet them exactly. The 5000 ms
        // bound ends the loop if no gRPC stream is ever opened.
        while (transport->opened.isEmpty() && clock->monotonicMs() - start < 5000)
            clock->advance(10);
        EXPECT_EQ(clock->monotonicMs() - start, c.fallbackAtMs);
        EXPECT_EQ(client->mode(), TransportMode::tcp);
        EXPECT_EQ(logged("⚠️ [Client] switching to gRPC..."), 1);
        // Longer than the slowest send of 10,000 ms, so that steps of the abandoned probe still
        // run. The log is checked after this because the line about an aborted QUIC connection is
        // written only when the late answer arrives.
        clock->advance(12'000); // late probe steps run out
        // Requests that yielded no session count as well: the second case has two of them.
        EXPECT_EQ(quic->arguments.size(), c.attempts);
        for (const auto& args : quic->arguments)
            EXPECT_EQ(args, (std::pair<quint64, quint64>(400, 5000)));
        for (const auto& s : quic->sessions) {
            EXPECT_TRUE(s->closed);
            EXPECT_FALSE(s->listening);
        }
        EXPECT_EQ(logged(c.log), 1) << streamLog.join('\n').toStdString();
        EXPECT_EQ(client->mode(), TransportMode::tcp);
        // Opening the gRPC stream does not make the client connected; that takes the server's
        // response below.
        EXPECT_FALSE(client->connected());
        transport->respond(); // the gRPC stream is the one in use
        clock->runPending();
        EXPECT_TRUE(client->connected());
        EXPECT_EQ(client->mode(), TransportMode::tcp);
        // Ends this client before the next case clears the log, so its last lines cannot be
        // counted there.
        client.reset();
    }
}

TEST_F(QuicPathTest, ClientGoneMidProbeClosesTheProbeSession) {
    quic->line = FakeQuicSession::Line::silent;
    client = std::make_unique<AudioStreamingClient>(transport, quic);
    // 500 ms is inside the 1000 ms wait for an answer, so the probe is still under way when the
    // client goes.
    clock->advance(500);
    ASSERT_EQ(quic->sessions.size(), 1u);
    EXPECT_FALSE(quic->current()->closed);
    client.reset();
    EXPECT_TRUE(quic->current()->closed);
    clock->advance(5000); // the abandoned probe runs out without touching the client
    // Neither a second attempt nor the fallback to gRPC may start for a client that no longer
    // exists.
    EXPECT_EQ(quic->sessions.size(), 1u);
    EXPECT_TRUE(transport->opened.isEmpty());
}

TEST_F(QuicPathTest, AdoptedSessionCarriesHandshakeAudioAndHeartbeatsWithSequenceAndMetrics) {
    connectQuic();
    EXPECT_TRUE(transport->opened.isEmpty());
    EXPECT_TRUE(states.empty()); // nothing is published when QUIC is established
    EXPECT_EQ(logged("✅ [Probe] Handshake response received!"), 1);
    auto session = quic->current();
    EXPECT_EQ(session->addr, "127.0.0.1:36249");
    ASSERT_EQ(session->sent.size(), 1u);
    const auto& handshake = session->sent[0];
    EXPECT_EQ(handshake.type(), 1);
    // Presence is checked apart from the value, because an unset number also reads as 0.
    EXPECT_TRUE(handshake.has_seq());
    EXPECT_EQ(handshake.seq(), 0u);
    EXPECT_EQ(handshake.audioencoding(), 1);
    // No metrics record has arrived yet, so the handshake has none to carry.
    EXPECT_FALSE(hasMetricsFields(handshake));
    // The answer to the handshake is itself a response.
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].message(), "ack 0");

    // A record holds backlog, write cost and round-trip time, the two times in microseconds. A
    // backlog of 51 brings the warning.
    session->report({51, 700, 12'000});
    EXPECT_EQ(logged("⚠️ High Backlog: 51, RTT: 12000us"), 1);
    session->report({7, 800, 13'000}); // the last record counts
    // 2050 bytes are 1025 two-byte samples, split into 512, 512 and 1: three frames after the
    // handshake.
    run(client->sendAudio(QByteArray(2050, '\1'), "s-1", "en-US"));
    ASSERT_EQ(session->sent.size(), 4u);
    // Each sample takes half a byte, so 512 samples fill 256 bytes and a single one is rounded up
    // to 1. Four more bytes go with each block.
    const std::size_t blockBytes[] = {4 + 256, 4 + 256, 4 + 1}; // 512, 512 and 1 samples
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& frame = session->sent[i + 1];
        EXPECT_EQ(frame.type(), 0);
        EXPECT_EQ(frame.seq(), i + 1);
        EXPECT_EQ(frame.sessionid(), "s-1");
        EXPECT_EQ(frame.language(), "en-US");
        EXPECT_EQ(frame.audioencoding(), 1);
        // The content is two bytes longer than its block: 2 + 260 = 262 for a full block and 2 + 5
        // = 7 for the last.
        EXPECT_EQ(frame.audiocontent().size(), 2 + blockBytes[i]);
        EXPECT_EQ(frame.queuebacklog(), 7);
        EXPECT_EQ(frame.writecostus(), 800);
        EXPECT_EQ(frame.rttus(), 13'000);
    }

    // A buffer that is not a TextResponse is logged and dropped; the session stays in use.
    session->deliverData(QByteArray("\xff\xff\xff\xff", 4));
    clock->runPending();
    EXPECT_EQ(logged("Protobuf decode error"), 1);
    EXPECT_EQ(responses.size(), 4u); // the handshake's and the three frames' answers
    EXPECT_TRUE(client->connected());

    session->report({3, 10, 9000});
    // The clock has not moved since the session was adopted, so this is the heartbeat due 3000 ms
    // after it.
    clock->advance(3000);
    ASSERT_EQ(session->sent.size(), 5u);
    const auto& heartbeat = session->sent[4];
    EXPECT_EQ(heartbeat.type(), 1);
    // Audio and heartbeats share one counter: the handshake had 0 and the frames 1 to 3.
    EXPECT_EQ(heartbeat.seq(), 4u);
    EXPECT_FALSE(heartbeat.has_audiocontent());
    EXPECT_EQ(heartbeat.queuebacklog(), 3);
    EXPECT_EQ(heartbeat.rttus(), 9000);
    EXPECT_TRUE(client->connected());
}

TEST_F(QuicPathTest, LineModeTcpCreatesNoSessionAndSendsNoMetrics) {
    // The fixture stored "quic"; the mode has to change before the client is created.
    Settings::storage().setMode("tcp");
    client = std::make_unique<AudioStreamingClient>(transport, quic);
    clock->runPending();
    transport->respond();
    clock->runPending();
    ASSERT_TRUE(client->connected());
    run(client->sendAudio(QByteArray(4096, '\2'), "s-1", "en-US"));
    clock->advance(3000);
    client->netWorkChange(); // on gRPC: a reconnection, still without QUIC
    clock->advance(2000);
    // The list records requests for a session, so an empty one shows that QUIC was not even
    // attempted.
    EXPECT_TRUE(quic->arguments.empty());
    EXPECT_EQ(transport->opened.size(), 2);
    int messages = 0;
    for (const auto& call : transport->calls)
        for (const auto& r : call->writes) {
            ++messages;
            EXPECT_FALSE(hasMetricsFields(r));
            EXPECT_FALSE(r.has_seq());
        }
    // Also guards the loops above, whose checks would pass unnoticed if nothing had been written.
    EXPECT_GE(messages, 4); // configuration, audio, heartbeat, the next configuration
}

// A failure of an adopted session reconnects once, a second later, and QUIC is tried again from
// the start; sequence numbers keep rising across the reconnection.
TEST_F(QuicPathTest, FailuresOfTheAdoptedSessionReconnectOverQuicAgain) {
    // `cause` breaks the adopted session in its own way, and `logCount` is how many lines that
    // leaves in the log.
    struct Case {
        const char* name;
        std::function<void(AudioStreamingClient&, FakeQuicSession&)> cause;
        const char* log;
        int logCount;
    };
    const std::vector<Case> cases = {
        {"listen error", [](AudioStreamingClient&, FakeQuicSession& s) { s.error("path broken"); },
         "❌ QUIC Error: path broken", 1},
        {"listen stream ended", [](AudioStreamingClient&, FakeQuicSession& s) { s.done(); },
         "QUIC Stream Closed.", 1},
        {"every piece of a chunk fails to send",
         [this](AudioStreamingClient& c, FakeQuicSession& s) {
             // 3000 bytes are 1500 samples, sent as 512, 512 and 476. All three sends fail and are
             // logged, yet they must lead to a single reconnection.
             s.failSends = true;
             run(c.sendAudio(QByteArray(3000, '\3'), "s-1", "en-US"));
         },
         "❌ QUIC Send connected false Failed: ", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        streamLog.clear();
        quic = std::make_shared<FakeQuicPath>();
        transport = std::make_shared<FakeTransport>();
        connectQuic();
        run(client->sendAudio(QByteArray(1024, '\1'), "s-1", "en-US"));
        auto first = quic->current();
        // 1024 bytes made one frame, so this is 1, one above the handshake's 0. It is read before
        // the failure, as the mark the next session has to exceed.
        const quint64 lastSeq = first->sent.back().seq();
        c.cause(*client, *first);
        clock->runPending();
        EXPECT_FALSE(client->connected());
        EXPECT_EQ(logged(c.log), c.logCount);
        EXPECT_FALSE(first->listening); // the old session no longer drives the client
        // 999 ms and then 1 ms pin the delay from both sides: no new session just before the
        // second is over, and one exactly at its end.
        clock->advance(999);
        EXPECT_EQ(quic->sessions.size(), 1u);
        clock->advance(1);
        clock->runPending();
        // More than two would mean that several failures of the same session each started a
        // reconnection.
        ASSERT_EQ(quic->sessions.size(), 2u) << "one reconnection";
        EXPECT_TRUE(client->connected());
        EXPECT_EQ(client->mode(), TransportMode::quic);
        // The new handshake continues the numbering instead of starting again at 0.
        EXPECT_GT(quic->current()->sent.front().seq(), lastSeq);
        EXPECT_TRUE(transport->opened.isEmpty());
        client.reset();
    }
}

// The same path over real sockets: our QUIC library against an in-process server that answers
// every message.
TEST_F(QuicPathTest, RealSessionAgainstALoopbackServer) {
    quic::initializeQuic();
    // From here time is real. The fixture's pointer to the virtual clock is cleared, and the test
    // waits on conditions instead of advancing time.
    Runtime::setClock(std::make_unique<RealClock>());
    clock = nullptr;
    const TestCert ca = makeCertificate({"Lingora test CA", {}, {}, -3600, 86400, true});
    const TestCert cert = makeCertificate({"recognition line", {"localhost"}, {"127.0.0.1"}}, &ca);

    quic::QuicServerEndpoint server;
    QString why;
    // Port 0 lets the system pick a free one; the client's line is built from server.port()
    // afterwards.
    ASSERT_TRUE(server.listen(QHostAddress(QHostAddress::LocalHost), 0, cert.certPem, cert.keyPem, &why))
        << why.toStdString();
    std::vector<voxilo::AudioRequest> received;
    QObject::connect(&server, &quic::QuicServerEndpoint::newConnection, &server,
                     [&received](quic::QuicServerConnection* c) {
                         // The connection is also the context object, so Qt drops this handler
                         // when it is destroyed and the captured pointer is not used after that.
                         QObject::connect(c, &quic::QuicConnection::messageReceived, c,
                                          [&received, c](const QByteArray& m) {
                                              voxilo::AudioRequest r;
                                              // A message that cannot be parsed is neither
                                              // recorded nor answered, which keeps requests and
                                              // replies in step.
                                              if (!r.ParseFromArray(m.constData(), int(m.size()))) return;
                                              received.push_back(r);
                                              voxilo::TextResponse t;
                                              t.set_transcript("heard " + std::to_string(r.seq()));
                                              c->send(QByteArray::fromStdString(t.SerializeAsString()));
                                          });
                     });

    CertificatePolicy policy;
    policy.trustedPem = ca.certPem;
    const QString line = QStringLiteral("127.0.0.1:%1").arg(server.port());
    // The explicit LineChoice replaces the stored endpoint, because the port is known only once
    // the server listens.
    client = std::make_unique<AudioStreamingClient>(transport, std::make_shared<RealQuicPath>(policy),
                                                    LineChoice{.endpoint = line, .mode = "quic"});
    ASSERT_TRUE(waitUntil([&] { return client->connected(); }));
    EXPECT_EQ(client->mode(), TransportMode::quic);
    EXPECT_TRUE(transport->opened.isEmpty());

    // 2048 bytes are 1024 samples, hence two frames; with the handshake the server has three
    // messages, numbered 0 to 2.
    auto sent = awaitReal(client->sendAudio(QByteArray(2048, '\4'), "s-1", "en-US"));
    ASSERT_TRUE(sent->done);
    ASSERT_TRUE(waitUntil([&] { return received.size() >= 3 && responses.size() >= 3; }));
    EXPECT_EQ(received[0].type(), 1);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(received[i].seq(), i);
    EXPECT_EQ(received[1].type(), 0);
    EXPECT_EQ(received[1].audiocontent().size(), 2u + 4 + 256);
    EXPECT_EQ(responses[0].transcript(), "heard 0");
    EXPECT_EQ(responses[2].transcript(), "heard 2");
    EXPECT_TRUE(client->connected());

    // A network change moves the connection to a new local port; the heartbeat's answer confirms
    // the new path and nothing reconnects.
    ASSERT_EQ(server.findChildren<quic::QuicServerConnection*>().size(), 1);
    auto* connection = server.findChildren<quic::QuicServerConnection*>().front();
    const quint16 portBefore = connection->peerPort();
    client->netWorkChange();
    ASSERT_TRUE(waitUntil([&] { return received.size() >= 4 && responses.size() >= 4; }));
    EXPECT_EQ(received[3].type(), 1) << "the heartbeat";
    // 1024 bytes make one frame, whose answer is the fifth response. Once it is here, the server
    // has handled traffic from the new port and the comparison below is meaningful.
    sent = awaitReal(client->sendAudio(QByteArray(1024, '\5'), "s-1", "en-US"));
    ASSERT_TRUE(waitUntil([&] { return responses.size() >= 5; }));
    EXPECT_NE(connection->peerPort(), portBefore);
    EXPECT_EQ(server.findChildren<quic::QuicServerConnection*>().size(), 1) << "the same connection";
    EXPECT_TRUE(client->connected());
    EXPECT_TRUE(transport->opened.isEmpty());

    client->clean();
    // Shutdown is awaited before the client is destroyed and the server closed, so both ends are
    // still there while it runs.
    auto down = awaitReal(client->shutdown());
    EXPECT_TRUE(down->done);
    client.reset();
    server.close();
    // The condition never holds, so this simply runs the event loop for 100 ms.
    waitUntil([] { return false; }, 100); // let the released session finish on the loop
    // Carries out deletions that were posted for later, while the test's objects still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
