// The recognition stream over QUIC on a line's port: the same answers as over gRPC (handshake
// acknowledged, audio to text with the timestamp echoed, 401 for a signed-off device), the knobs,
// a restarted or killed server, a client that moves to a new port, and the certificate rule.
#include "recognition_call.h"

#include "audio_frames.h"
#include "device.grpc.pb.h"
#include "quic_session.h"
#include "test_support.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QUdpSocket>

#include <cmath>

namespace lingora::test {
namespace {

// Runs recognition over QUIC against a real server and compares its answers by transcript, end
// mark and echoed timestamp. QuicStream's handlers collect what arrives, and take() hands it out
// in order, each answer once. The fixture opens streams whose handshake is already answered, reads
// the server's counters over HTTP and sets faults that change how it treats a stream. QUIC has to
// be initialised before a session is created, and a stream has to be connected before it sends.
struct Result {
    std::string transcript;
    int end;
    int64_t timestamp;
    bool operator==(const Result&) const = default;
};

// Lets a failed comparison print the answers readably instead of as raw bytes.
std::ostream& operator<<(std::ostream& out, const Result& r) {
    return out << "{\"" << r.transcript << "\", " << r.end << ", " << r.timestamp << "}";
}

// A control message with a sequence number and an audio encoding. The tests send it both to open a
// stream and later as a heartbeat; either way the answer has end -1 and the same timestamp.
voxilo::AudioRequest handshake(uint64_t seq, int64_t timestamp) {
    voxilo::AudioRequest r = control(timestamp);
    r.set_seq(seq);
    r.set_audioencoding(1);
    return r;
}

// A QUIC client as the streaming client uses it, collecting what the server sends.
struct QuicStream {
    // The handlers capture `this`, so a QuicStream must stay where it was built; that is why
    // open() hands it out through a unique_ptr.
    explicit QuicStream(const CertificatePolicy& policy, quint64 idleTimeoutMs = 5000) {
        session = quic::QuicSession::newInstance(400, idleTimeoutMs);
        session->setCertificatePolicy(policy);
        session->setMessageHandler([this](const QByteArray& bytes) {
            voxilo::TextResponse response;
            if (response.ParseFromArray(bytes.constData(), int(bytes.size())))
                received.push_back({response.transcript(), response.end(), response.timestamp()});
            // Recorded even when the bytes do not parse, so `codes` and `received` have matching
            // positions only as long as every message parses.
            codes.push_back(response.code());
        });
        session->setErrorHandler([this](const QString& e) {
            error = e;
            ended = true;
        });
        // An orderly close sets `ended` but leaves `error` empty; a failure sets both.
        session->setClosedHandler([this] { ended = true; });
    }
    ~QuicStream() { session->closeSession(); }

    // Empty when connected, else why not.
    QString connect(const QString& line, qint64 limitMs = 10'000) {
        auto out = awaitReal(session->connectAndListen(line), limitMs);
        if (!out->done) return QStringLiteral("connect did not end");
        return out->error ? out->errorText() : QString();
    }
    void send(const voxilo::AudioRequest& request) {
        // A failed assertion leaves only this helper, not the test that called it. Code that
        // expects sending to fail uses the session directly.
        auto out = awaitReal(session->sendBuffer(QByteArray::fromStdString(request.SerializeAsString())));
        ASSERT_TRUE(out->done && !out->error) << out->errorText().toStdString();
    }
    // The next `count` answers, or fewer when they do not all come within timeoutMs.
    std::vector<Result> take(size_t count, int timeoutMs = 5000) {
        // `taken` never exceeds received.size(), so the unsigned difference cannot wrap. With 5
        // received, 3 taken and a count of 4, this waits out the time limit, returns the remaining
        // 2 and sets `taken` to 5.
        waitUntil([&] { return received.size() - taken >= count; }, timeoutMs);
        const size_t n = std::min(count, received.size() - taken);
        std::vector<Result> out(received.begin() + qsizetype(taken), received.begin() + qsizetype(taken + n));
        taken += n;
        return out;
    }

    quic::QuicSession::Ptr session;
    std::vector<Result> received;
    // The code of each message since the stream began. take() does not consume these, so the
    // handshake's answer is still the first entry.
    std::vector<int> codes;
    size_t taken = 0;
    QString error;
    bool ended = false;
};

class ServerQuicTest : public ServerTest {
  protected:
    void SetUp() override {
        // Comes before the base set-up so that QUIC is ready before any test creates a session.
        quic::initializeQuic();
        ServerTest::SetUp();
    }

    CertificatePolicy trusting() const {
        // The server's environment names the certificate file, which is read afresh for each
        // policy. The second member, the pinned fingerprint, stays empty, so trust rests on the
        // certificate alone.
        QFile cert(server.env(QStringLiteral("LINGORA_TRUSTED_CERT")));
        cert.open(QIODevice::ReadOnly);
        return CertificatePolicy{cert.readAll(), {}};
    }
    // The fourth line, so that the addresses beyond 127.0.0.1 are shown to serve too.
    QString line() const { return QStringLiteral("127.0.0.4:%1").arg(server.streamPort()); }

    // A connected stream whose handshake has been answered.
    std::unique_ptr<QuicStream> open(int64_t timestamp = 1) {
        auto stream = std::make_unique<QuicStream>(trusting());
        const QString why = stream->connect(line());
        EXPECT_TRUE(why.isEmpty()) << why.toStdString();
        stream->send(handshake(0, timestamp));
        // The handshake's answer is taken here, so a test's first take() begins with the answers
        // to its own messages. When the result of open() is not kept, the stream closes again at
        // once and the call merely shows that the server accepts one.
        EXPECT_EQ(stream->take(1), std::vector<Result>({{"", -1, timestamp}}));
        return stream;
    }

    // Asks the server anew on each call, so it can be polled inside waitUntil.
    QJsonObject stats() {
        return QJsonDocument::fromJson(server.get(QStringLiteral("/admin/stream-stats")).body).object();
    }
    // The "quic:" prefix sets the QUIC stream apart from the gRPC method of the same name. The
    // fault is taken by value because the method is added to it.
    bool setQuicFault(QJsonObject fault) {
        fault.insert("method", "quic:/voxilo.VoxiloToText/StreamingRecognize");
        return server.setFault(fault);
    }
};

TEST_F(ServerQuicTest, HandshakeAudioAndHeartbeatsAreAnsweredAsOnTheGrpcStream) {
    auto stream = open(7);
    for (int i = 1; i <= 10; ++i)
        stream->send(audio(frameOf(100), 1000 + i));
    // Ten frames of 100 ms give four answers, each with the timestamp of the frame that completed
    // it: "Hello" comes after 300 ms of audio, hence 1003.
    EXPECT_EQ(stream->take(4),
              std::vector<Result>(
                  {{"Hello", 0, 1003}, {"Hello world.", 1, 1005}, {"This", 0, 1008}, {"This is", 0, 1010}}));
    voxilo::AudioRequest notAudioRequest = handshake(11, 3);
    notAudioRequest.set_sessionid("\xff\xfe"); // not UTF-8: no valid AudioRequest
    stream->send(notAudioRequest);
    auto heartbeat = handshake(12, 2000);
    heartbeat.set_rttus(1500);
    stream->send(heartbeat);
    EXPECT_EQ(stream->take(1), std::vector<Result>({{"", -1, 2000}})) << "skipped the malformed message";
    const QJsonObject s = stats();
    EXPECT_EQ(s["framesDecoded"].toInt(), 10);
    EXPECT_EQ(s["messagesRejected"].toInt(), 1);
    EXPECT_EQ(s["streams"].toInt(), 1);
    stream.reset();
    EXPECT_TRUE(waitUntil([&] { return stats()["streams"].toInt() == 0; })) << "a closed stream is gone";
}

TEST_F(ServerQuicTest, SignedOffDeviceGets401) {
    auto devices = device::DeviceService::NewStub(channel);
    device::AppleLoginRequest login;
    login.set_identifier("alice");
    login.set_localid("desk");
    device::DeviceResponse signedIn;
    ASSERT_TRUE(devices->appleLogin(callContext().get(), login, &signedIn).ok());
    // The session id starts with the record's id, which is how the audio is tied to the device
    // that has logged out.
    const std::string session = std::to_string(signedIn.id()) + "-1700000000000-4711";
    device::DeviceRequest logout;
    logout.set_localid("desk");
    device::EmptyResponse loggedOut;
    ASSERT_TRUE(devices->logout(callContext().get(), logout, &loggedOut).ok());

    auto stream = open();
    stream->send(audio(frameOf(300), 2, session));
    stream->send(audio(frameOf(300), 3, session));
    stream->send(handshake(3, 4));
    EXPECT_EQ(stream->take(2), std::vector<Result>({{"", -1, 2}, {"", -1, 4}}))
        << "one notice, no text for the audio, heartbeats still answered";
    // Three codes against two taken answers, because the handshake answered inside open() is
    // counted too: 0 for it, 401 for the first audio, 0 for the heartbeat. The second audio
    // message adds none.
    EXPECT_EQ(stream->codes, std::vector<int>({0, 401, 0}));
}

TEST_F(ServerQuicTest, DropPacketsKnobStarvesTheHandshakeUntilReset) {
    ASSERT_TRUE(setQuicFault({{"dropPackets", true}}));
    // An idle time-out of 1000 ms in place of the default 5000, so that the starved connection
    // gives up early.
    QuicStream refused(trusting(), 1000);
    EXPECT_FALSE(refused.connect(line()).isEmpty());
    // Shows that the connection failed because the knob dropped its datagrams and not for some
    // other reason.
    EXPECT_GT(stats()["datagramsDropped"].toInt(), 0);
    ASSERT_TRUE(server.resetFaults());
    open();
}

TEST_F(ServerQuicTest, TransportKnobsAreRefusedWhereTheyDoNotApply) {
    // In order: packet dropping on a gRPC method, handshakeOnly on a method that is not the
    // recognition stream, a string where a boolean belongs, the QUIC prefix on another service,
    // and packet dropping combined with a count.
    const char* bodies[] = {
        R"({"method": "/voxilo.VoxiloToText/StreamingRecognize", "dropPackets": true})",
        R"({"method": "/stt.SttService/SttList", "handshakeOnly": true})",
        R"({"method": "quic:/voxilo.VoxiloToText/StreamingRecognize", "dropPackets": "yes"})",
        R"({"method": "quic:/stt.SttService/SttList", "status": 14})",
        R"({"method": "quic:/voxilo.VoxiloToText/StreamingRecognize", "dropPackets": true, "times": 1})",
    };
    for (const char* body : bodies)
        EXPECT_EQ(server.post("/admin/fault", body).status, 400) << body;
    // A refused body must leave no fault behind, not even part of one.
    EXPECT_TRUE(server.faults().isEmpty());
    open();
}

TEST_F(ServerQuicTest, HandshakeOnlyKnobAnswersTheHandshakeAndThenNothing) {
    ASSERT_TRUE(setQuicFault({{"handshakeOnly", true}, {"times", 1}}));
    auto stream = open(5);
    stream->send(handshake(1, 6));
    stream->send(audio(frameOf(300), 7));
    // Waits the full 1500 ms, as silence can only be shown by letting time pass. The decoded frame
    // checked next proves that the audio arrived and was left unanswered on purpose.
    EXPECT_TRUE(stream->take(1, 1500).empty());
    EXPECT_TRUE(waitUntil([&] { return stats()["framesDecoded"].toInt() == 1; })) << "the audio was heard";
    EXPECT_FALSE(stream->ended);
    open(8); // the knob was for one stream

    // The gRPC stream under the same knob behaves alike.
    ASSERT_TRUE(server.setFault(
        {{"method", "/voxilo.VoxiloToText/StreamingRecognize"}, {"handshakeOnly", true}, {"times", 1}}));
    RecognitionCall call(lineChannel(server));
    ASSERT_TRUE(call.send(control(9)));
    EXPECT_EQ(call.takeOne().timestamp(), 9);
    ASSERT_TRUE(call.send(control(10)));
    ASSERT_TRUE(call.send(audio(frameOf(300), 11)));
    EXPECT_TRUE(call.take(1, 1000).empty());
}

TEST_F(ServerQuicTest, StatusKnobClosesTheConnectionAndDelayKnobHoldsAnswersInOrder) {
    // Opened before the fault is set, so the status is shown to strike a connection already in
    // use, at its next message.
    auto stream = open();
    ASSERT_TRUE(setQuicFault({{"status", 14}, {"times", 1}}));
    stream->send(handshake(1, 2));
    EXPECT_TRUE(waitUntil([&] { return stream->ended; }));
    EXPECT_TRUE(stream->take(1, 0).empty());

    // The status fault was limited to one use and is spent by now, so only the delay acts on the
    // new stream.
    ASSERT_TRUE(setQuicFault({{"delayMs", 300}}));
    QuicStream delayed(trusting());
    ASSERT_EQ(delayed.connect(line()), QString());
    QElapsedTimer clock;
    // Started before the first message is sent, so the measured time covers the whole delay.
    clock.start();
    delayed.send(handshake(0, 3));
    delayed.send(audio(frameOf(300), 4));
    EXPECT_EQ(delayed.take(2), std::vector<Result>({{"", -1, 3}, {"Hello", 0, 4}}));
    EXPECT_GE(clock.elapsed(), 300);
}

TEST(ServerQuicPortTest, LinePortTakenForUdpLeavesTheLinesServingGrpc) {
    // Port 0 lets the system pick a free TCP port. The probe is closed again so that the server
    // can listen there, while the UDP port of the same number is occupied below; TCP and UDP ports
    // are separate.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    std::vector<std::unique_ptr<QUdpSocket>> taken;
    for (int i = 1; i <= 5; ++i) {
        taken.push_back(std::make_unique<QUdpSocket>());
        ASSERT_TRUE(taken.back()->bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(i)), port));
    }
    VoxiloServerFixture server;
    ASSERT_TRUE(server.start({"--stream-port", QString::number(port)})) << server.lastError().toStdString();
    RecognitionCall call(lineChannel(server));
    ASSERT_TRUE(call.send(control(1)));
    EXPECT_EQ(call.takeOne().timestamp(), 1);
}

TEST_F(ServerQuicTest, RestartedServerEndsOldConnectionsAndAcceptsNewOnes) {
    auto before = open();
    ASSERT_TRUE(server.restart()) << server.lastError().toStdString();
    EXPECT_TRUE(waitUntil([&] { return before->ended; })) << "the server told its client it was going";
    open(2);
}

TEST_F(ServerQuicTest, AKilledAndRestartedServerResetsItsOldStreamsAtTheirNextMessage) {
    auto before = open();
    before->send(audio(frameOf(100), 1001));
    server.kill();
    ASSERT_TRUE(server.restart()) << server.lastError().toStdString();
    // The new process knows nothing of the stream; the reset it answers with ends it at once, long
    // before the idle time-out.
    QElapsedTimer sinceSend;
    sinceSend.start();
    // Sent through the session and not through send(), which would fail the test if this message
    // could not be delivered.
    awaitReal(before->session->sendBuffer(
        QByteArray::fromStdString(audio(frameOf(100), 1002).SerializeAsString())));
    // 1500 ms is well below the stream's idle time-out of 5000 ms, so an end within it comes from
    // the reset and not from the connection running out.
    ASSERT_TRUE(waitUntil([&] { return before->ended; }, 1500)) << "no reset";
    EXPECT_LT(sinceSend.elapsed(), 1500);
    EXPECT_EQ(before->error, "connection reset by the server");
    open(2);
}

TEST_F(ServerQuicTest, ClientMovingToANewPortLosesNoMessage) {
    auto stream = open();
    for (int i = 1; i <= 5; ++i)
        stream->send(audio(frameOf(100), 1000 + i));
    const quint16 before = stream->session->localPort();
    // An empty text means that the move succeeded. No answer has been taken yet, so the four
    // expected below have to come through whole and in order across the change of port.
    ASSERT_EQ(stream->session->migrate(), QString());
    for (int i = 6; i <= 10; ++i)
        stream->send(audio(frameOf(100), 1000 + i));
    EXPECT_EQ(stream->take(4),
              std::vector<Result>(
                  {{"Hello", 0, 1003}, {"Hello world.", 1, 1005}, {"This", 0, 1008}, {"This is", 0, 1010}}));
    EXPECT_NE(stream->session->localPort(), before);
    stream->send(handshake(11, 2000));
    EXPECT_EQ(stream->take(1), std::vector<Result>({{"", -1, 2000}}));
    // Exactly ten: no frame was lost in the move and none was decoded twice.
    EXPECT_EQ(stats()["framesDecoded"].toInt(), 10);
}

TEST_F(ServerQuicTest, ServerIsCheckedByTrustedCertificateOrPinnedFingerprint) {
    const QString pin = server.env(QStringLiteral("LINGORA_PINNED_FINGERPRINT"));
    QString wrongPin = pin;
    // Changes just the first character, so the pin keeps its length and form: one starting with A
    // then starts with B, any other with A.
    wrongPin[0] = wrongPin[0] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    // No case supplies a certificate, so the fingerprint alone decides; with neither of them the
    // connection must be refused.
    const struct {
        const char* name;
        CertificatePolicy policy;
        bool accepted;
    } cases[] = {
        {"pinned", {{}, pin}, true},
        {"wrong pin", {{}, wrongPin}, false},
        {"nothing trusted", {{}, {}}, false},
    };
    for (const auto& c : cases) {
        QuicStream stream(c.policy);
        const QString why = stream.connect(line());
        EXPECT_EQ(why.isEmpty(), c.accepted) << c.name << ": " << why.toStdString();
        if (c.accepted) {
            stream.send(handshake(0, 9));
            EXPECT_EQ(stream.take(1), std::vector<Result>({{"", -1, 9}})) << c.name;
        }
    }
}

} // namespace
} // namespace lingora::test
