// The streaming client's connection and supervision rules, in virtual time over a scripted transport.
#include "test_support.h"

#include "app_global.h"
#include "audio_streaming_client.h"
#include "event_bus.h"
#include "events.h"
#include "fake_quic.h"
#include "fake_recognition.h"
#include "settings.h"
#include "storage.h"

#include <QLoggingCategory>
#include <QtEndian>

using namespace lingora;
using lingora::test::RuntimeTest;
using namespace lingora::test;

namespace {

// At namespace level because the message handler is a plain function and cannot reach the
// fixture's members.
QStringList streamLog;
void captureStreamLog(QtMsgType, const QMessageLogContext& ctx, const QString& text) {
    if (QByteArray(ctx.category) == "lingora.stream") streamLog << text;
}

} // namespace

class StreamingClientTest : public RuntimeTest {
  protected:
    // The line and the mode are stored before a client exists, because each test builds its own
    // client and the client starts connecting from those settings.
    void SetUp() override {
        RuntimeTest::SetUp();
        Settings::storage().setEndpoint("127.0.0.1:36249");
        Settings::storage().setMode("tcp");
        streamLog.clear();
        QLoggingCategory::setFilterRules("lingora.stream=true");
        qInstallMessageHandler(captureStreamLog);
        statusSub =
            Runtime::bus().on<AudioStreamStatusEvent>([this](const auto& e) { states.push_back(e.state); });
    }
    // The client goes first, while the bus, the clock and the log capture it may still use are in
    // place. The base class is taken down last.
    void TearDown() override {
        client.reset();
        qInstallMessageHandler(nullptr);
        QLoggingCategory::setFilterRules("lingora.*=false");
        RuntimeTest::TearDown();
    }
    // A client on the gRPC path that has had its first response.
    void connectTcp() {
        client = std::make_unique<AudioStreamingClient>(transport, std::make_shared<NoQuicPath>());
        clock->runPending();
        ASSERT_EQ(transport->opened.size(), 1);
        // Opening the channel is not enough to count as connected; the first response from the
        // server is what makes it so.
        transport->respond();
        clock->runPending();
        ASSERT_TRUE(client->connected());
    }
    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
    std::unique_ptr<AudioStreamingClient> client;
    std::vector<ConnectionState> states;
    Subscription statusSub;
};

TEST_F(StreamingClientTest, AudioWaitsForTheFirstResponseAndFramesFollowTheRules) {
    client = std::make_unique<AudioStreamingClient>(transport, std::make_shared<NoQuicPath>());
    clock->runPending();
    ASSERT_EQ(transport->calls.size(), 1u);
    // The call records the messages written to it, so the checks below read the stream as the
    // server would receive it.
    auto call = transport->current();
    ASSERT_EQ(call->writes.size(), 1u);
    const auto& config = call->writes[0];
    EXPECT_EQ(config.type(), 1);
    // Presence is checked apart from the value: an encoding of 0 equals the field's default, and a
    // plain comparison could not tell a field that was set from one that was left out.
    EXPECT_TRUE(config.has_audioencoding());
    EXPECT_EQ(config.audioencoding(), 0);
    EXPECT_FALSE(config.has_language()); // no audio handed over yet
    EXPECT_EQ(client->mode(), TransportMode::tcp);

    // Audio handed over before the first response is dropped, not queued. The next chunk therefore
    // becomes the second write and not the third.
    run(client->sendAudio(QByteArray(3200, '\0'), "s-1", "cmn-Hans-CN"));
    EXPECT_EQ(call->writes.size(), 1u); // not connected: dropped
    transport->respond();
    clock->runPending();
    run(client->sendAudio(QByteArray(3201, '\0'), "s-1", "cmn-Hans-CN"));
    ASSERT_EQ(call->writes.size(), 2u);
    const auto& audio = call->writes[1];
    EXPECT_EQ(audio.type(), 0);
    EXPECT_EQ(audio.audioencoding(), 1);
    EXPECT_FALSE(audio.has_seq());
    EXPECT_EQ(audio.language(), "cmn-Hans-CN");
    // 3201 bytes hold 1600 whole 16-bit samples and one odd byte. The samples are packed two to a
    // byte, which gives 800 bytes after the 6 that come first.
    EXPECT_EQ(audio.audiocontent().size(), 2u + 4 + 800); // 1600 samples: the odd byte was dropped
}

TEST_F(StreamingClientTest, ChunkTooLongForOneFrameGoesOutAsConsecutiveFrames) {
    connectTcp();
    auto call = transport->current();
    // 150,000 samples whose value tells their position, so that the order shows in the frames.
    QByteArray pcm(300'000, Qt::Uninitialized);
    for (int i = 0; i < 150'000; ++i)
        qToLittleEndian(qint16(i / 1000), pcm.data() + 2 * i);
    // The 300,000 bytes are 150,000 samples with values from 0 to 149, each repeated a thousand
    // times. Swapped or lost frames would show as a wrong value or a wrong count.
    run(client->sendAudio(pcm, "s-1", "en-US"));
    ASSERT_EQ(call->writes.size(), 3u); // the configuration, then two frames
    std::vector<int16_t> samples;
    // Starts at 1 to skip the configuration message, then joins the decoded frames in the order
    // they were sent.
    for (std::size_t i = 1; i < call->writes.size(); ++i) {
        const auto decoded = decodeFrame(QByteArray::fromStdString(call->writes[i].audiocontent()));
        EXPECT_EQ(call->writes[i].sessionid(), "s-1");
        samples.insert(samples.end(), decoded.begin(), decoded.end());
    }
    ASSERT_EQ(samples.size(), 150'000u);
    EXPECT_EQ(samples.front(), 0);
    // The comparison allows a difference of 1 because packing 16-bit samples into 4 bits does not
    // give back exact values.
    EXPECT_NEAR(samples[maxFrameSamples], maxFrameSamples / 1000, 1); // the second frame starts there
    EXPECT_NEAR(samples.back(), 149, 1);
}

TEST_F(StreamingClientTest, HeartbeatEveryThreeSecondsOnAHealthyConnection) {
    connectTcp();
    // A response each second keeps the connection from being judged dead, which would otherwise
    // happen at 9 s. Heartbeats fall at 3, 6 and 9 seconds, so three are expected.
    for (int s = 1; s <= 9; ++s) {
        clock->advance(1000);
        transport->respond(); // the server acknowledges; data keeps flowing
    }
    clock->runPending();
    EXPECT_EQ(transport->heartbeats(), 3);
    EXPECT_TRUE(client->connected());
}

TEST_F(StreamingClientTest, DeadOnTheFirstTickAtNineWholeSecondsThenOneReconnectASecondLater) {
    connectTcp();
    // Silence is counted in whole seconds and has to exceed 8. At 8999 ms the count is still 8 and
    // the connection stays up; one millisecond later it is 9.
    clock->advance(8999);
    EXPECT_TRUE(client->connected());
    clock->advance(1);
    EXPECT_FALSE(client->connected());
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back(), ConnectionState::TransientFailure);
    EXPECT_TRUE(streamLog.filter("Connection Dead! No data received for 9 seconds (Threshold: 8).").size() ==
                1);
    // The wait starts when the connection is judged dead: nothing is opened after 999 ms, and the
    // second channel comes at 1000 ms.
    clock->advance(999);
    EXPECT_EQ(transport->opened.size(), 1);
    clock->advance(1);
    EXPECT_EQ(transport->opened.size(), 2);
}

TEST_F(StreamingClientTest, BurstOfFailuresGivesOneAttemptAndCleanStopsReconnecting) {
    connectTcp();
    transport->fail();
    clock->advance(300);
    // Each new request restarts the one-second wait. The failure is at 0 ms and the requests at
    // 300 and 600, so the single attempt comes at 1600 ms and not at 1000 or 1300.
    client->scheduleReconnect();
    clock->advance(300);
    client->scheduleReconnect();
    clock->advance(999);
    EXPECT_EQ(transport->opened.size(), 1);
    clock->advance(1);
    EXPECT_EQ(transport->opened.size(), 2);
    // The new stream has had no response, yet no further channel is opened during these five
    // seconds.
    clock->advance(5000);
    EXPECT_EQ(transport->opened.size(), 2);
    EXPECT_EQ(transport->current()->writes[0].type(), 1); // a fresh stream starts with its configuration

    transport->respond();
    clock->runPending();
    // Closing comes before the failure, so the failure reaches a client that must no longer
    // reconnect.
    client->clean();
    transport->fail();
    clock->advance(5000);
    EXPECT_EQ(transport->opened.size(), 2);
    EXPECT_EQ(streamLog.filter("确认关闭了,不再重连").size(), 1);
}

TEST_F(StreamingClientTest, TriggerReconnectOnADisconnectedClientDoesNothing) {
    client = std::make_unique<AudioStreamingClient>(transport, std::make_shared<NoQuicPath>());
    clock->runPending();
    client->_triggerReconnect();
    // Three seconds is well past the one-second reconnect delay, so an attempt scheduled by
    // mistake would show as a second opened channel.
    clock->advance(3000);
    EXPECT_EQ(transport->opened.size(), 1);
    EXPECT_TRUE(std::none_of(states.begin(), states.end(),
                             [](auto s) { return s == ConnectionState::TransientFailure; }));
}

TEST_F(StreamingClientTest, NetworkChangeOnQuicDemandsDataWithinThreeSeconds) {
    // Has to be set before the client is built, since the fixture's own set-up stored "tcp".
    Settings::storage().setMode("quic");
    auto quic = std::make_shared<FakeQuicPath>();
    client = std::make_unique<AudioStreamingClient>(transport, quic);
    clock->runPending();
    ASSERT_TRUE(client->connected());
    EXPECT_EQ(client->mode(), TransportMode::quic);
    auto session = quic->current();
    session->line = FakeQuicSession::Line::silent; // from now on only the test brings data

    // Data within the limit confirms the migration.
    client->netWorkChange();
    EXPECT_EQ(session->migrations, 1);
    // Two messages on the same session mean the network change did not start a new handshake.
    ASSERT_EQ(session->sent.size(), 2u); // the handshake, then the heartbeat on the same session
    EXPECT_EQ(session->sent[1].type(), 1);
    EXPECT_EQ(session->sent[1].seq(), 1u);
    clock->advance(2000);
    // Stands in for data arriving 2 s after the change, inside the limit.
    client->_updateActivityState();
    EXPECT_EQ(streamLog.filter("Migration/Recovery confirmed").size(), 1);
    // This brings the time to 5 s after the change, later than the 4 s at which an unconfirmed
    // migration is given up. Staying connected shows that the check was called off.
    clock->advance(3000);
    EXPECT_TRUE(client->connected());

    // No data: the tick at 4 s reconnects.
    client->_updateActivityState();
    // Time is measured from this second change, because the clock has already moved on during the
    // first half.
    const qint64 changedAt = clock->monotonicMs();
    client->netWorkChange();
    // Moves in 100 ms steps until the client drops. The 10 s cap keeps the test from looping
    // forever if it does not.
    while (client->connected() && clock->monotonicMs() - changedAt < 10'000)
        clock->advance(100);
    EXPECT_FALSE(client->connected());
    EXPECT_GE(clock->monotonicMs() - changedAt, 4000);
    EXPECT_LT(clock->monotonicMs() - changedAt, 5000);
    EXPECT_EQ(streamLog.filter("Migration check timed out").size(), 1);
    EXPECT_TRUE(transport->opened.isEmpty()); // QUIC never opened a gRPC channel
}

TEST_F(StreamingClientTest, LineModeTcpNeverTriesQuicAndABadLineStaysDisconnected) {
    auto quic = std::make_shared<FakeQuicPath>();
    // An endpoint without a port cannot be used. The mode is still "tcp" from the set-up, so
    // neither transport may be started.
    Settings::storage().setEndpoint("no-port-here");
    client = std::make_unique<AudioStreamingClient>(transport, quic);
    clock->advance(3000);
    EXPECT_FALSE(client->connected());
    EXPECT_TRUE(transport->opened.isEmpty());
    EXPECT_TRUE(quic->sessions.empty());
}

TEST_F(StreamingClientTest, LineChoiceForOneClientIsUsedInsteadOfTheStoredOneAndNeverStored) {
    client = std::make_unique<AudioStreamingClient>(transport, std::make_shared<NoQuicPath>(),
                                                    LineChoice{.endpoint = "127.0.0.1:40000"});
    clock->runPending();
    EXPECT_EQ(transport->opened, QStringList({"127.0.0.1:40000"}));
    EXPECT_EQ(client->endpoint(), "127.0.0.1:40000");

    auto quic = std::make_shared<FakeQuicPath>();
    // Only the mode is given, so the endpoint falls back to the stored one. The new client is
    // built before the assignment destroys the old one, which means both exist for a moment.
    client = std::make_unique<AudioStreamingClient>(transport, quic, LineChoice{.mode = "quic"});
    clock->runPending();
    EXPECT_EQ(client->mode(), TransportMode::quic);
    EXPECT_EQ(client->endpoint(), "127.0.0.1:36249");

    // The choices above must leave the stored settings as the set-up wrote them, or later clients
    // would take them over.
    EXPECT_EQ(Settings::storage().getEndpoint(), "127.0.0.1:36249");
    EXPECT_EQ(Settings::storage().getMode(), "tcp");
}

// Every failure of a working connection goes one way: down at once, a transient failure published
// only where the reason calls for it, and one reconnection a second later on a fresh call.
TEST_F(StreamingClientTest, EveryFailureTakesTheOnePath) {
    struct Case {
        const char* name;
        std::function<void(FakeTransport&, AudioStreamingClient&)> cause;
        int published; // transient failures on the bus
    };
    const std::vector<Case> cases = {
        {"call error", [](FakeTransport& t, AudioStreamingClient&) { t.fail(); }, 1},
        {"stream ended",
         [](FakeTransport& t, AudioStreamingClient&) {
             auto log = t.current();
             // Posted to the clock instead of called in place, so the end of the stream arrives as
             // an event of its own. The lambda keeps its own copy of the call handle until then.
             Runtime::clock().post([log] { log->callbacks.onEnd(); });
         },
         0},
        {"channel state",
         [](FakeTransport& t, AudioStreamingClient&) { t.onState(ConnectionState::TransientFailure); }, 1},
        {"judged dead", [](FakeTransport&, AudioStreamingClient& c) { c._triggerReconnect(); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh transport, because connectTcp expects exactly one opened
        // channel.
        transport = std::make_shared<FakeTransport>();
        connectTcp();
        ASSERT_EQ(client->state(), AudioStreamingClient::State::connected);
        // Drops the states published while connecting, so the count below covers the failure
        // alone.
        states.clear();
        const std::size_t callsBefore = transport->calls.size();
        c.cause(*transport, *client);
        // Runs pending work without moving time, so the client is seen disconnected before its
        // reconnect delay has passed.
        clock->runPending();
        EXPECT_EQ(client->state(), AudioStreamingClient::State::disconnected);
        EXPECT_EQ(std::count(states.begin(), states.end(), ConnectionState::TransientFailure), c.published);
        clock->advance(AudioStreamingClient::reconnectDelayMs);
        EXPECT_EQ(transport->calls.size(), callsBefore + 1) << "one reconnection";
        // The new call has had no response yet, so the client is still connecting.
        EXPECT_EQ(client->state(), AudioStreamingClient::State::connecting);
        client.reset();
    }
}

TEST_F(StreamingClientTest, ClosedIsFinal) {
    connectTcp();
    client->clean();
    // The failure comes after the close, and the wait below is longer than the reconnect delay.
    // The state must stay closed and not fall back to disconnected, from which a reconnect could
    // follow.
    transport->fail();
    clock->runPending();
    clock->advance(5000);
    EXPECT_EQ(client->state(), AudioStreamingClient::State::closed);
    EXPECT_FALSE(client->connected());
}

// The client reaches its clock, bus, settings, identity and line measurement only through its
// environment: a client built over its own clock and bus, with settings and lines of its own,
// never looks at the process-wide ones.
TEST_F(StreamingClientTest, EverythingTheClientUsesComesThroughItsEnvironment) {
    VirtualClock own;
    EventBus bus;
    AppGlobal identity;
    // The two identities differ, so the device id in the configuration message shows which one the
    // client read.
    identity.storedDeviceIdRead(QStringLiteral("env-device"));
    Settings::global().storedDeviceIdRead(QStringLiteral("runtime-device"));
    Settings::storage().setMode("quic"); // the process-wide settings would try QUIC first
    int refreshed = 0;
    QStringList measured;

    StreamingEnvironment env;
    env.transport = transport;
    env.quic = std::make_shared<NoQuicPath>();
    env.clock = &own;
    env.bus = &bus;
    // With no stored line the client has to refresh the known lines and measure them, which
    // exercises those hooks as well.
    env.storedLine = [] { return std::optional<QString>(); };
    env.storedMode = [] { return QStringLiteral("tcp"); };
    env.identity = [&]() -> const AppGlobal& { return identity; };
    env.knownLines = [] { return QStringList{"10.0.0.1:1", "10.0.0.2:2"}; };
    env.refreshLines = [&]() -> QCoro::Task<void> {
        ++refreshed;
        co_return;
    };
    // Keeps the list it was given so the test can compare it with knownLines. The flag must be
    // false, because the environment's mode is tcp although the process-wide one is quic.
    env.fastestLine = [&](QStringList lines, bool useQuic) -> QCoro::Task<LineResult> {
        measured = lines;
        EXPECT_FALSE(useQuic);
        co_return LineResult{"10.0.0.2:2", 12, "tcp"};
    };
    std::vector<QString> responses;
    auto onBus = bus.on<ResponseStreamEvent>([&](const ResponseStreamEvent& e) {
        responses.push_back(QString::fromStdString(e.response.transcript()));
    });
    // A response seen here fails the test at once, since it would have bypassed the environment's
    // bus.
    auto onRuntimeBus = Runtime::bus().on<ResponseStreamEvent>(
        [&](const ResponseStreamEvent&) { ADD_FAILURE() << "published on the runtime's bus"; });

    client = std::make_unique<AudioStreamingClient>(std::move(env));
    clock->runPending();
    EXPECT_EQ(refreshed, 1);
    EXPECT_EQ(measured, (QStringList{"10.0.0.1:1", "10.0.0.2:2"}));
    // The channel goes to the line that fastestLine returned, which is the second known one, so a
    // client that just took the first would fail here.
    ASSERT_EQ(transport->opened, QStringList{"10.0.0.2:2"});
    ASSERT_EQ(transport->current()->writes.size(), 1u);
    EXPECT_EQ(transport->current()->writes[0].deviceid(), "env-device");

    transport->respond(-1, "hello");
    clock->runPending();
    ASSERT_TRUE(client->connected());
    EXPECT_EQ(responses, std::vector<QString>{"hello"});

    // The watchdog runs on the environment's clock: the runtime's time does not move it.
    clock->advance(10'000);
    // Ten seconds without data would be enough to judge the connection dead on the runtime's
    // clock, yet not even a heartbeat is sent.
    EXPECT_EQ(transport->heartbeats(), 0);
    EXPECT_TRUE(client->connected());
    // Three seconds on the client's own clock bring the first heartbeat, which shows the watchdog
    // was running all along.
    own.advance(3000);
    EXPECT_EQ(transport->heartbeats(), 1);
}
