// The QUIC transport end to end in one process: a client session against a server endpoint over
// loopback UDP, directly or through a relay that delays, drops and reorders datagrams.
#include "quic_test_support.h"

#include "async.h"
#include "clock.h"
#include "real_quic_library.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <gtest/gtest.h>

using namespace lingora;
using namespace lingora::quic;
using namespace lingora::quic::test;
using lingora::test::awaitReal;
using lingora::test::waitUntil;

namespace {

// Pads with a letter that depends on the number, so that mixed-up contents show: numbered(27, 12)
// is "message 27" followed by "bb". A size below the length of the text leaves the text as it is.
QByteArray numbered(int i, int size = 0) {
    QByteArray m = "message " + QByteArray::number(i);
    if (size > m.size()) m.append(QByteArray(size - m.size(), char('a' + i % 26)));
    return m;
}

// A connected client with its received messages and its end recorded.
struct Client {
    QuicSession::Ptr session;
    std::vector<QByteArray> received;
    QString error;
    bool closed = false;

    // The handlers are set before connecting, so the first message already finds them. They
    // capture this, so a Client has to stay where it was constructed for as long as its session
    // can call back.
    explicit Client(const CertificatePolicy& policy, quint64 keepAliveMs = 400, quint64 idleMs = 5000) {
        session = QuicSession::newInstance(keepAliveMs, idleMs);
        session->setCertificatePolicy(policy);
        session->setMessageHandler([this](const QByteArray& m) { received.push_back(m); });
        session->setErrorHandler([this](const QString& e) { error = e; });
        session->setClosedHandler([this] { closed = true; });
    }
    // Waits for the attempt to end or the limit to pass; callers look at done before they rely on
    // error.
    std::shared_ptr<Outcome<void>> connect(const QString& addr, qint64 limitMs = 10'000) {
        return awaitReal(session->connectAndListen(addr), limitMs);
    }
    // Sends the numbers from up to, but not including, to. Each send is awaited before the next,
    // and the first failure ends the loop.
    void sendAll(int from, int to, int size = 0) {
        for (int i = from; i < to; ++i) {
            auto out = awaitReal(session->sendBuffer(numbered(i, size)));
            ASSERT_TRUE(out->done && !out->error) << "send " << i << ": " << out->errorText().toStdString();
        }
    }
};

class QuicTransport : public ::testing::Test {
  protected:
    void SetUp() override {
        // Sessions and endpoints refuse to work before this call, as the first test below shows.
        initializeQuic();
        pki = Pki::make();
    }
    Pki pki;
};

} // namespace

// Runs alone in its process under ctest; in a whole-binary run another test may have initialised.
TEST(QuicInitialisation, EverythingFailsBeforeTheLibraryIsInitialised) {
    // The initialised state belongs to the process and the checks below need it unset.
    if (isQuicInitialized()) GTEST_SKIP() << "initialised earlier in this process";
    RealQuicLibrary library;
    // Creating a session and listening throw, while the latency measurement reports the same
    // condition through its outcome.
    EXPECT_THROW(QuicSession::newInstance(), QuicError);
    auto latency = awaitReal(library.measureQuicLatency("127.0.0.1:9", 2));
    ASSERT_TRUE(latency->done);
    EXPECT_EQ(latency->errorText(), "QUIC library not initialised");
    QuicServerEndpoint endpoint;
    EXPECT_THROW(endpoint.listen(QHostAddress::LocalHost, 0, {}, {}), QuicError);

    auto init = awaitReal(library.initialize());
    ASSERT_TRUE(init->done && !init->error) << init->errorText().toStdString();
    EXPECT_FALSE(awaitReal(library.initialize())->error); // once is enough; again is harmless
    EXPECT_TRUE(isQuicInitialized());
    EXPECT_NO_THROW(QuicSession::newInstance());
    // A line without a port cannot be measured over QUIC; the caller falls back to TCP.
    latency = awaitReal(library.measureQuicLatency("line.example", 2));
    ASSERT_TRUE(latency->done && !latency->error);
    EXPECT_FALSE(latency->value->has_value());
}

TEST(QuicFraming, CutsAStreamIntoWholeMessagesWhateverTheChunking) {
    QByteArray stream;
    // The empty message is a frame without a body, and the 70,000-byte one has a length that does
    // not fit in two bytes.
    const std::vector<QByteArray> messages{"", "a", QByteArray(70'000, 'x'), "last"};
    for (const auto& m : messages)
        stream += frameMessage(m);
    // The small sizes cut inside and just behind the length that leads a frame; the last size
    // hands over the whole stream in one piece.
    for (int chunk : {1, 3, 4, 5, 1000, int(stream.size())}) {
        MessageReader reader;
        std::vector<QByteArray> out;
        // The reader keeps what is incomplete between calls, so one reader must see all the parts
        // in order. The last part may be shorter than the chunk size.
        for (int pos = 0; pos < stream.size(); pos += chunk) {
            const QByteArray part = stream.mid(pos, chunk);
            ASSERT_TRUE(reader.feed(reinterpret_cast<const uint8_t*>(part.constData()), size_t(part.size()),
                                    out, nullptr));
        }
        EXPECT_EQ(out, messages) << "chunk " << chunk;
        // Nothing may be left over once the last message is out.
        EXPECT_FALSE(reader.hasPartial());
    }
    MessageReader reader;
    std::vector<QByteArray> out;
    QString why;
    // The length alone is enough for a refusal: no byte of the body has been fed, so the reader
    // does not wait for a message of that size.
    const uint8_t tooLong[] = {0x7f, 0xff, 0xff, 0xff};
    EXPECT_FALSE(reader.feed(tooLong, 4, out, &why));
    EXPECT_TRUE(why.contains("exceeds the limit")) << why.toStdString();
}

TEST(QuicFraming, AddressesNeedAHostAndAValidPort) {
    struct Case {
        QString text;
        bool valid;
        QString host;
        quint16 port;
    };
    // An IPv6 address needs brackets, which are removed from the parsed host. Without them, as in
    // "::1:443", the port cannot be told from the address and the text is refused. 70000 is above
    // the largest port, 65535, and a service name such as "https" is not taken for a port.
    const Case cases[] = {
        {"127.0.0.1:443", true, "127.0.0.1", 443}, {"line.example:8443", true, "line.example", 8443},
        {"[::1]:4433", true, "::1", 4433},         {"line.example", false, {}, 0},
        {"line.example:https", false, {}, 0},      {":443", false, {}, 0},
        {"line.example:70000", false, {}, 0},      {"::1:443", false, {}, 0}};
    for (const auto& c : cases) {
        const auto parsed = parseHostPort(c.text);
        ASSERT_EQ(parsed.has_value(), c.valid) << c.text.toStdString();
        // A refused text has no host or port to compare.
        if (!parsed) continue;
        EXPECT_EQ(parsed->host, c.host);
        EXPECT_EQ(parsed->port, c.port);
    }
}

TEST_F(QuicTransport, MessagesOfEverySizeTravelWholeAndInOrderBothWays) {
    RecordingServer server(pki.server);
    Client client(pki.trustingCa());
    auto connected = client.connect(server.address());
    ASSERT_TRUE(connected->done && !connected->error) << connected->errorText().toStdString();
    EXPECT_TRUE(client.session->isConnected());

    std::vector<QByteArray> sent;
    for (int i = 0; i < 200; ++i)
        sent.push_back(numbered(i));
    sent.push_back(QByteArray()); // an empty message is still a message
    // 3,145,745 bytes cannot fit in one datagram, so this message has to be split and joined
    // again. The small one after it shows that nothing overtakes it.
    sent.push_back(numbered(1000, 3 * 1024 * 1024 + 17));
    sent.push_back(numbered(1001));
    for (const auto& m : sent) {
        auto out = awaitReal(client.session->sendBuffer(m));
        ASSERT_TRUE(out->done && !out->error) << out->errorText().toStdString();
    }
    // The server echoes by default and records before it echoes, so once all echoes are here
    // server.received is complete as well.
    ASSERT_TRUE(waitUntil([&] { return client.received.size() == sent.size(); }, 20'000))
        << client.received.size() << " echoes";
    EXPECT_EQ(server.received, sent);
    EXPECT_EQ(client.received, sent);

    // The metrics are read when the send queue has drained, after the traffic above has given them
    // something to measure.
    ASSERT_TRUE(waitUntil([&] { return client.session->streamMetrics().queueBacklog == 0; }));
    const NetworkMetrics m = client.session->streamMetrics();
    EXPECT_GT(m.rttUs, 0u);
    // A generous ceiling for loopback: one second, in microseconds.
    EXPECT_LT(m.rttUs, 1'000'000u);
    EXPECT_GT(m.writeCostUs, 0u);
}

TEST_F(QuicTransport, ClosingEndsBothSidesAndLaterSendsFail) {
    // One server serves all three parts, so its endings add up: one after the first client, three
    // after the last.
    RecordingServer server(pki.server);
    {
        // The client closes: the server sees an orderly end.
        Client client(pki.trustingCa());
        ASSERT_FALSE(client.connect(server.address())->error);
        client.sendAll(0, 3);
        // Waits for the messages to arrive before closing, so that the close cannot cut them off.
        ASSERT_TRUE(waitUntil([&] { return server.received.size() == 3; }));
        client.session->closeSession();
        ASSERT_TRUE(waitUntil([&] { return client.closed && server.endings.size() == 1; }));
        EXPECT_EQ(server.endings[0], "");
        auto late = awaitReal(client.session->sendBuffer("late"));
        EXPECT_EQ(late->errorText(), "connection closed");
        EXPECT_TRUE(client.error.isEmpty());
    }
    {
        // The server closes: the client's closed callback runs, not the error one.
        Client client(pki.trustingCa());
        ASSERT_FALSE(client.connect(server.address())->error);
        // The client can be connected before the server's handler has run. The first connection
        // cleared last when it ended, so a pointer here belongs to this client.
        ASSERT_TRUE(waitUntil([&] { return server.last != nullptr; }));
        server.last->close();
        ASSERT_TRUE(waitUntil([&] { return client.closed; }));
        EXPECT_TRUE(client.error.isEmpty());
        EXPECT_FALSE(client.session->isConnected());
    }
    {
        // Dropping the last handle closes the connection too.
        Client client(pki.trustingCa());
        ASSERT_FALSE(client.connect(server.address())->error);
        // The handlers live in the session that goes away here, so the end is observed from the
        // server's side.
        client.session.reset();
        // Three endings include the one of the second client, which the part above did not wait
        // for.
        ASSERT_TRUE(waitUntil([&] { return server.endings.size() == 3; }));
        EXPECT_EQ(server.endings[2], "");
    }
    EXPECT_TRUE(server.endpoint.connections().isEmpty());
}

TEST_F(QuicTransport, ServerCertificateFollowsTheChannelPolicy) {
    const auto strangerCa = lingora::test::makeCertificate({"Stranger CA", {}, {}, -3600, 86400, true});
    const auto stranger =
        lingora::test::makeCertificate({"stranger", {"localhost"}, {"127.0.0.1"}}, &strangerCa);
    const auto wrongHost = lingora::test::makeCertificate({"server", {"elsewhere.example"}, {}}, &pki.ca);
    struct Case {
        const char* name;
        // A reference, so the certificates must outlive the table; they are locals of this test or
        // members of the fixture.
        const lingora::test::TestCert& presented;
        QString pin;
        bool accepted;
        QString host = QStringLiteral("127.0.0.1");
    };
    // A matching pin is enough without a known issuer. A pin that belongs to another certificate
    // does not help a stranger, and an empty pin leaves the decision to the chain and the host
    // name.
    const Case cases[] = {
        {"chain to the trusted certificate", pki.server, "", true},
        {"chain to the trusted certificate, by host name", pki.server, "", true, "localhost"},
        {"unknown issuer", stranger, "", false},
        {"unknown issuer, other pin", stranger, pki.server.fingerprint, false},
        {"unknown issuer but pinned", stranger, stranger.fingerprint, true},
        {"wrong host name", wrongHost, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingServer server(c.presented);
        CertificatePolicy policy = pki.trustingCa();
        policy.pinnedFingerprint = c.pin;
        Client client(policy);
        // The host is part of the case because the certificate is checked against the name the
        // client dialled: the same certificate has to pass for the address and for "localhost".
        auto out = client.connect(QStringLiteral("%1:%2").arg(c.host).arg(server.port()));
        ASSERT_TRUE(out->done);
        if (c.accepted) {
            EXPECT_FALSE(out->error) << out->errorText().toStdString();
        } else {
            EXPECT_TRUE(out->errorText().startsWith("server certificate rejected"))
                << out->errorText().toStdString();
            // The server must also let go of a connection whose client turned it down.
            EXPECT_TRUE(waitUntil([&] { return server.endpoint.connections().isEmpty(); }));
            EXPECT_TRUE(server.received.empty());
        }
    }
}

TEST_F(QuicTransport, UnreachableOrMalformedPeersGiveClearErrors) {
    // A port where nobody listens: refused at once rather than after the handshake time-out.
    quint16 closedPort;
    {
        // Port 0 lets the system choose a free port. The probe releases it at the end of the
        // block, which leaves a number that was valid a moment ago and has no listener.
        QUdpSocket probe;
        probe.bind(QHostAddress::LocalHost, 0);
        closedPort = probe.localPort();
    }
    const QString nowhere = QStringLiteral("127.0.0.1:%1").arg(closedPort);
    Client refused(pki.trustingCa());
    QElapsedTimer timer;
    timer.start();
    auto out = refused.connect(nowhere);
    ASSERT_TRUE(out->done);
    EXPECT_EQ(out->errorText(), "connection refused by the server");
    // Far below the client's idle time-out of 5000 ms, so the refusal itself was noticed.
    EXPECT_LT(timer.elapsed(), 1000);
    // A session is good for one attempt, even a failed one; another try needs a new session.
    EXPECT_EQ(awaitReal(refused.session->connectAndListen(nowhere))->errorText(), "session already used");

    Client bad(pki.trustingCa());
    EXPECT_EQ(bad.connect("no-port-here")->errorText(), "invalid address: no-port-here");
    Client notConnected(pki.trustingCa());
    EXPECT_EQ(awaitReal(notConnected.session->sendBuffer("x"))->errorText(), "not connected");

    // A server that answers nothing: the handshake times out after the idle time-out.
    QUdpSocket silent;
    // The socket is bound but not read. Its port exists, so the system sends no refusal as it did
    // for the closed port, and the client is left with silence.
    silent.bind(QHostAddress::LocalHost, 0);
    // The idle time-out of 600 ms is what ends the handshake; the 5000 ms given to connect only
    // bounds the test's own wait.
    Client waiting(pki.trustingCa(), 400, 600);
    out = waiting.connect(QStringLiteral("127.0.0.1:%1").arg(silent.localPort()), 5000);
    ASSERT_TRUE(out->done);
    EXPECT_EQ(out->errorText(), "handshake timed out");

    // Garbage datagrams do not disturb the server.
    RecordingServer server(pki.server);
    QUdpSocket junk;
    // An empty datagram, a single byte, a full-sized one whose first byte looks like a long
    // header, and plain text. The client that follows shows that the server still accepts and
    // echoes.
    for (const QByteArray& d :
         {QByteArray(), QByteArray("\xc0", 1), QByteArray(1200, '\xc3'), QByteArray("hello")})
        junk.writeDatagram(d, QHostAddress::LocalHost, server.port());
    Client client(pki.trustingCa());
    ASSERT_FALSE(client.connect(server.address())->error);
    client.sendAll(0, 1);
    EXPECT_TRUE(waitUntil([&] { return client.received.size() == 1; }));
}

TEST_F(QuicTransport, AServerOnAWildcardAddressAnswersOverIPv4AndIPv6) {
    // One endpoint on one port has to serve both address families.
    RecordingServer server(pki.server, true, QHostAddress(QHostAddress::AnyIPv6));
    CertificatePolicy pinned;
    pinned.pinnedFingerprint = pki.server.fingerprint; // the test certificate names no IPv6 address
    for (const QString& host : {QStringLiteral("127.0.0.1"), QStringLiteral("[::1]")}) {
        SCOPED_TRACE(host.toStdString());
        Client client(pinned);
        // The brackets stay in the address, which keeps the port apart from the IPv6 host.
        auto out = client.connect(QStringLiteral("%1:%2").arg(host).arg(server.port()));
        ASSERT_TRUE(out->done && !out->error) << out->errorText().toStdString();
        client.sendAll(0, 5);
        EXPECT_TRUE(waitUntil([&] { return client.received.size() == 5; }));
        // migrate() returns an empty string on success and a reason otherwise. The five messages
        // after it must come back over the new path in the same address family.
        ASSERT_EQ(client.session->migrate(), "");
        client.sendAll(5, 10);
        EXPECT_TRUE(waitUntil([&] { return client.received.size() == 10; }));
    }
}

TEST_F(QuicTransport, MigratingToANewLocalPortLosesNoMessage) {
    RecordingServer server(pki.server);
    Client client(pki.trustingCa());
    ASSERT_FALSE(client.connect(server.address())->error);
    client.sendAll(0, 30);
    ASSERT_TRUE(waitUntil([&] { return client.received.size() == 30; }));
    const quint16 before = client.session->localPort();
    // Without a relay in between, the server sees the client's own local port.
    EXPECT_EQ(server.peerPorts.back(), before);

    ASSERT_EQ(client.session->migrate(), "");
    client.sendAll(30, 60);
    // The port is part of the condition because migrate() returning does not by itself show that
    // the session has moved.
    ASSERT_TRUE(
        waitUntil([&] { return client.received.size() == 60 && client.session->localPort() != before; }));
    // Comparing the whole sequence rules out lost, repeated and reordered messages at once, on the
    // way there and on the way back.
    std::vector<QByteArray> expected;
    for (int i = 0; i < 60; ++i)
        expected.push_back(numbered(i));
    EXPECT_EQ(server.received, expected);
    EXPECT_EQ(client.received, expected);
    // The server notes a port only when a message arrives, so one more message is sent after the
    // move to learn the port now in use.
    client.sendAll(60, 61);
    ASSERT_TRUE(waitUntil([&] { return server.received.size() == 61; }));
    EXPECT_EQ(server.peerPorts.back(), client.session->localPort());
    EXPECT_TRUE(client.error.isEmpty());
}

TEST_F(QuicTransport, TheServerFollowsAClientWhoseAddressChangesUnderIt) {
    RecordingServer server(pki.server);
    UdpRelay relay(server.port(), {});
    Client client(pki.trustingCa());
    ASSERT_FALSE(client.connect(relay.address())->error);
    client.sendAll(0, 20);
    ASSERT_TRUE(waitUntil([&] { return client.received.size() == 20; }));
    // This is the port of the relay's upstream socket, not the client's own.
    const quint16 before = server.peerPorts.back();

    // The client is not told. Its next datagram makes the relay open a new upstream socket, and
    // the server has to recognise the connection although the sender's address is new.
    relay.rebind();
    client.sendAll(20, 40);
    ASSERT_TRUE(waitUntil([&] { return client.received.size() == 40; }));
    EXPECT_NE(server.peerPorts.back(), before);
    std::vector<QByteArray> expected;
    for (int i = 0; i < 40; ++i)
        expected.push_back(numbered(i));
    EXPECT_EQ(server.received, expected);
    EXPECT_EQ(client.received, expected);
    EXPECT_TRUE(client.error.isEmpty());
}

TEST_F(QuicTransport, KeepAlivesHoldAQuietConnectionOpenPastTheIdleTimeOut) {
    RecordingServer server(pki.server);
    // Both ends get the same short time-out, so either of them would give up if the keep-alives
    // did not reach it.
    server.endpoint.setIdleTimeoutMs(600);
    UdpRelay relay(server.port(), {});
    Client client(pki.trustingCa(), 150, 600);
    ASSERT_FALSE(client.connect(relay.address())->error);
    client.sendAll(0, 1);
    ASSERT_TRUE(waitUntil([&] { return client.received.size() == 1; }));
    // Quiet from here on: only keep-alives and their acknowledgements cross the relay. Enough of them
    // to span three idle time-outs.
    QElapsedTimer quiet;
    quiet.start();
    // The relay counts both directions. One keep-alive every 150 ms makes about 12 in 1800 ms and
    // the acknowledgements add to that, so at least 12 datagrams are expected.
    const int start = relay.forwarded;
    ASSERT_TRUE(waitUntil([&] { return quiet.elapsed() > 1800 && relay.forwarded - start >= 12; }, 5000))
        << relay.forwarded - start << " datagrams";
    EXPECT_TRUE(client.session->isConnected());
    EXPECT_TRUE(client.error.isEmpty());
    EXPECT_TRUE(server.endings.empty());
    // A message still has to pass: an open state alone would not prove that the connection works.
    client.sendAll(1, 2);
    EXPECT_TRUE(waitUntil([&] { return client.received.size() == 2; }));
}

TEST_F(QuicTransport, LatencyIsTheFastestHandshakeOrNothing) {
    RecordingServer server(pki.server);
    // A fixed delay of 60 ms without jitter or loss gives the measurement a known lower bound.
    UdpRelay relay(server.port(), {60, 0, 0.0});
    qputenv("LINGORA_TRUSTED_CERT", QByteArray()); // the measurement uses the settings' policy
    // Trust comes from the pin here, as a configured client would have it.
    qputenv("LINGORA_PINNED_FINGERPRINT", pki.server.fingerprint.toUtf8());
    auto latency = awaitReal(QuicSession::measureQuicLatency(relay.address(), 2));
    ASSERT_TRUE(latency->done && !latency->error) << latency->errorText().toStdString();
    ASSERT_TRUE(latency->value->has_value());
    EXPECT_GE(**latency->value, 120); // a handshake is one round trip: 60 ms each way
    EXPECT_LT(**latency->value, 2000);

    // A silent line and a name that does not resolve: no value, within the 2 s limit per attempt.
    relay.link.blackhole = true;
    for (const QString& line : {relay.address(), QStringLiteral("nonexistent.invalid:443")}) {
        // Timed separately for each line, so that a slow name lookup and a silent peer are both
        // held to the bound.
        QElapsedTimer timer;
        timer.start();
        latency = awaitReal(QuicSession::measureQuicLatency(line, 1));
        ASSERT_TRUE(latency->done && !latency->error) << line.toStdString();
        EXPECT_FALSE(latency->value->has_value()) << line.toStdString();
        EXPECT_LT(timer.elapsed(), 3000) << line.toStdString();
    }
    // The environment belongs to the process, and later tests in the same run must not inherit
    // this pin.
    qunsetenv("LINGORA_PINNED_FINGERPRINT");
    qunsetenv("LINGORA_TRUSTED_CERT");
}

TEST_F(QuicTransport, ALossyReorderingLinkStillDeliversEveryMessageOnceInOrder) {
    RecordingServer server(pki.server);
    // Each datagram takes 40 to 60 ms and 5 percent are dropped. Datagrams sent less than 20 ms
    // apart can therefore swap places, and the fixed seed repeats the same sequence of random
    // draws.
    UdpRelay relay(server.port(), {40, 20, 0.05}, 1234);
    Client client(pki.trustingCa());
    auto connected = client.connect(relay.address(), 15'000);
    ASSERT_TRUE(connected->done && !connected->error) << connected->errorText().toStdString();
    // 150 messages of 700 bytes are 105,000 bytes, enough for many datagrams to meet the loss.
    client.sendAll(0, 150, 700);
    ASSERT_TRUE(waitUntil([&] { return client.received.size() == 150; }, 30'000)) << client.received.size();
    std::vector<QByteArray> expected;
    for (int i = 0; i < 150; ++i)
        expected.push_back(numbered(i, 700));
    EXPECT_EQ(server.received, expected);
    EXPECT_EQ(client.received, expected);
    // Guards the test itself: without a dropped datagram it would have shown nothing about
    // recovery.
    EXPECT_GT(relay.dropped, 0);
    // The smoothed RTT follows the configured one-way delays (2 x 40..60 ms).
    const quint64 rtt = client.session->streamMetrics().rttUs;
    EXPECT_GE(rtt, 80'000u);
    EXPECT_LE(rtt, 500'000u); // plus acknowledgement delays and a busy machine
}

TEST_F(QuicTransport, APeerThatFallsSilentIsReportedAfterTheIdleTimeOut) {
    RecordingServer server(pki.server);
    UdpRelay relay(server.port(), {});
    // Keep-alives go out every 200 ms, but it is answers from the peer that hold the connection
    // open, so the 800 ms time-out still strikes.
    Client client(pki.trustingCa(), 200, 800);
    ASSERT_FALSE(client.connect(relay.address())->error);
    client.sendAll(0, 2);
    ASSERT_TRUE(waitUntil([&] { return client.received.size() == 2; }));
    // The relay now drops both directions, so neither side can tell the other that it is giving
    // up.
    relay.link.blackhole = true;
    ASSERT_TRUE(waitUntil([&] { return !client.error.isEmpty(); }, 5000));
    EXPECT_EQ(client.error, "connection timed out: no answer from the peer");
    // A time-out is reported through the error handler, not as an orderly close.
    EXPECT_FALSE(client.closed);
    // A later send fails with a text that begins with "connection closed", although the error
    // handler was given the time-out as the reason.
    EXPECT_TRUE(awaitReal(client.session->sendBuffer("x"))->errorText().startsWith("connection closed"));
}

// A server process that restarts forgets its connections. With the same reset secret it answers
// a client of the old process with a stateless reset, and the client ends at once with an error;
// with another secret the reset is not recognised and the client has only its idle time-out.
TEST_F(QuicTransport, AServerRestartedWithTheSameSecretResetsTheClientsOfItsPredecessor) {
    const QByteArray secret(32, 's');
    struct Case {
        const char* name;
        QByteArray restartedSecret; // empty: the endpoint makes its own
        bool resetExpected;
    };
    for (const Case& c : {Case{"same secret", secret, true}, Case{"own random secret", {}, false}}) {
        SCOPED_TRACE(c.name);
        auto first = std::make_unique<RecordingServer>(pki.server);
        // Set before the client connects, so that the connection is made under this secret.
        ASSERT_TRUE(first->endpoint.setStatelessResetSecret(secret));
        const quint16 port = first->port();
        // The relay sends to one fixed server port, so the restarted endpoint has to listen on
        // that same port to receive the old client's datagrams.
        UdpRelay relay(port, {});
        Client client(pki.trustingCa(), 400, 5000);
        ASSERT_FALSE(client.connect(relay.address())->error);
        client.sendAll(0, 2);
        ASSERT_TRUE(waitUntil([&] { return client.received.size() == 2; }));

        // The old process's goodbye dies with the relay's upstream sockets, as when it is killed.
        first.reset();
        relay.rebind();
        // rebind() only schedules the deletion of the sockets. Sending the deferred deletions now
        // closes them before the event loop can read the goodbye and pass it on.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QuicServerEndpoint restarted;
        if (!c.restartedSecret.isEmpty()) ASSERT_TRUE(restarted.setStatelessResetSecret(c.restartedSecret));
        QString error;
        ASSERT_TRUE(restarted.listen(QHostAddress(QHostAddress::LocalHost), port, pki.server.certPem,
                                     pki.server.keyPem, &error))
            << error.toStdString();

        QElapsedTimer sinceSend;
        sinceSend.start();
        // The client does not know of the restart until it sends something. The message is padded
        // to 200 bytes, so its packet is well above the smallest size that is answered with a
        // reset.
        ASSERT_TRUE(awaitReal(client.session->sendBuffer(numbered(2, 200)))->done);
        if (c.resetExpected) {
            ASSERT_TRUE(waitUntil([&] { return !client.error.isEmpty(); }, 1500))
                << "resets sent: " << restarted.statelessResetsSent();
            EXPECT_LT(sinceSend.elapsed(), 1000);
            EXPECT_EQ(client.error, "connection reset by the server");
            EXPECT_FALSE(client.closed);
            EXPECT_FALSE(client.session->isConnected());
        } else {
            // Waits the full second to show that nothing happens. The idle time-out of 5000 ms is
            // too far off to end the connection meanwhile.
            EXPECT_FALSE(waitUntil([&] { return !client.error.isEmpty() || client.closed; }, 1000));
            EXPECT_TRUE(client.session->isConnected());
        }
        // Holds in both cases: the restarted server sends its reset either way, and the secret
        // decides whether the client recognises it.
        EXPECT_GE(restarted.statelessResetsSent(), 1u);
        EXPECT_TRUE(restarted.connections().isEmpty());
        client.session->closeSession();
    }
}

// Datagrams for unknown connections, sent raw: only short-header packets large enough to be
// answered get a reset, each smaller than its trigger, and no more than the cap per second.
TEST_F(QuicTransport, StatelessResetsAreSmallerThanTheirTriggerAndCappedPerSecond) {
    // Declared before the endpoint, which keeps a pointer to it, and so destroyed after it. The
    // time moves only when the test advances it, so the limit per second does not depend on the
    // machine's speed.
    VirtualClock time;
    QuicServerEndpoint endpoint;
    endpoint.setResetClock(&time);
    // A secret that is too short is refused, and the endpoint can still listen afterwards.
    ASSERT_FALSE(endpoint.setStatelessResetSecret("short"));
    ASSERT_TRUE(
        endpoint.listen(QHostAddress(QHostAddress::LocalHost), 0, pki.server.certPem, pki.server.keyPem));
    QUdpSocket peer;
    ASSERT_TRUE(peer.bind(QHostAddress::LocalHost, 0));
    auto shortHeader = [](int length) {
        QByteArray p(length, '\x5a');
        p[0] = char(0x43); // short header, fixed bit set
        return p;
    };
    // Sends one datagram and returns the size of the answer, or -1 when none comes.
    auto answerTo = [&](const QByteArray& datagram) -> qint64 {
        peer.writeDatagram(datagram, QHostAddress::LocalHost, endpoint.port());
        // Silence can only be shown by waiting, so a datagram without an answer costs the full 300
        // ms.
        if (!waitUntil([&] { return peer.hasPendingDatagrams(); }, 300)) return -1;
        return peer.receiveDatagram().data().size();
    };

    struct Case {
        const char* name;
        QByteArray datagram;
        qint64 answer; // -1: none
    };
    QByteArray longHeader = shortHeader(1200);
    // The top bit of the first byte marks a long header; the bytes after it stay as filler.
    longHeader[0] = char(0xc3);
    // An answer is one byte shorter than its trigger until it reaches 49 bytes: 42 gives 41, while
    // 100 and 1200 both give 49. Being smaller than the trigger, resets between two endpoints that
    // do not know each other shrink and die out. At 41 bytes nothing is sent.
    const Case cases[] = {
        {"too small to answer", shortHeader(41), -1},
        {"smallest answered, one byte shorter", shortHeader(42), 41},
        {"a full packet, answered with a short reset", shortHeader(1200), 49},
        {"long header that is no client Initial", longHeader, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(answerTo(c.datagram), c.answer);
    }

    // The two answered above count towards the first second's cap of 64.
    for (int i = 0; i < 70; ++i)
        peer.writeDatagram(shortHeader(100), QHostAddress::LocalHost, endpoint.port());
    // With two resets already sent, 62 of these 70 datagrams use up the cap of 64 and the other 8
    // go unanswered. The virtual clock stands still, so no new second begins in between.
    ASSERT_TRUE(waitUntil([&] { return endpoint.statelessResetsSent() >= 64; }, 2000));
    // Gives a 65th reset time to show up before the count is taken as final.
    EXPECT_FALSE(waitUntil([&] { return endpoint.statelessResetsSent() > 64; }, 300));
    // Empties the socket, so that answerTo() below does not take a leftover reset for its answer.
    while (peer.hasPendingDatagrams())
        peer.receiveDatagram();
    EXPECT_EQ(endpoint.statelessResetsSent(), 64u);
    // Moves on by one whole second, which opens a new allowance.
    time.advance(1000);
    EXPECT_EQ(answerTo(shortHeader(100)), 49);
    EXPECT_EQ(endpoint.statelessResetsSent(), 65u);
    endpoint.close();
}

// Anyone can send Initials that fail: a few lines a minute tell of them, the rest are counted.
TEST_F(QuicTransport, ForgedInitialsFillNoLog) {
    // As in the test above, time stands still until it is advanced, so the first 50 failures all
    // fall into the same minute.
    VirtualClock time;
    QuicServerEndpoint endpoint;
    endpoint.setResetClock(&time);
    ASSERT_TRUE(
        endpoint.listen(QHostAddress(QHostAddress::LocalHost), 0, pki.server.certPem, pki.server.keyPem));
    QUdpSocket peer;
    ASSERT_TRUE(peer.bind(QHostAddress::LocalHost, 0));
    // A client Initial by its header (version 1, fresh connection ids), with a payload that
    // decrypts to nothing.
    auto forged = [](int n) {
        // 1200 bytes is the smallest datagram in which a QUIC client may send an Initial, so the
        // size gives no reason to ignore the packet.
        QByteArray p(1200, '\x5a');
        p[0] = char(0xc3);
        p[1] = 0, p[2] = 0, p[3] = 0, p[4] = 1;
        // Each connection id is preceded by its length: 8 here for the destination id in bytes 6
        // to 13, and 8 again in byte 14 for the source id in bytes 15 to 22. Both depend on n, so
        // each packet looks like a new connection.
        p[5] = 8;
        for (int i = 0; i < 8; ++i)
            p[6 + i] = char(n + i);
        p[14] = 8;
        for (int i = 0; i < 8; ++i)
            p[15 + i] = char(0x20 + n + i);
        p[23] = 0;                  // no token
        const int rest = 1200 - 26; // what follows the two-byte length
        // A two-byte length is marked by the bits 01 at the top of its first byte. Here 1174 is
        // 0x0496, which is written as 0x44 0x96 and reaches exactly to the end of the datagram.
        p[24] = char(0x40 | (rest >> 8)), p[25] = char(rest & 0xff);
        return p;
    };
    for (int n = 0; n < 50; ++n)
        peer.writeDatagram(forged(n), QHostAddress::LocalHost, endpoint.port());
    // Each failure is either logged or held back, so the sum tells when all 50 have been handled.
    ASSERT_TRUE(waitUntil([&] { return endpoint.problemsLogged() + endpoint.problemsHeld() >= 50; }, 5000))
        << endpoint.problemsLogged() << " logged, " << endpoint.problemsHeld() << " held";
    // The first ten are written out and the remaining 40 only counted.
    EXPECT_EQ(endpoint.problemsLogged(), 10u);
    EXPECT_EQ(endpoint.problemsHeld(), 40u);

    // A minute later the next one is logged again.
    time.advance(60'000);
    // n = 60 gives connection ids that none of the first 50 packets used.
    peer.writeDatagram(forged(60), QHostAddress::LocalHost, endpoint.port());
    EXPECT_TRUE(waitUntil([&] { return endpoint.problemsLogged() == 11u; }, 5000));
    endpoint.close();
}
