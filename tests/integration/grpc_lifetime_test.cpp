// Channels and calls against a real voxilo-server on loopback: refusals that never crash, channels
// that let go of their connections, gRPC kept warm between channels, and programs that exit cleanly.
#include "test_support.h"
#include "voxilo_server_fixture.h"

#include "async.h"
#include "audio_messages.h"
#include "channel_factory.h"
#include "grpc_client.h"
#include "grpc_recognition.h"
#include "grpc_runtime.h"
#include "settings.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

using namespace lingora;
using lingora::test::awaitReal;
using lingora::test::VoxiloServerFixture;
using lingora::test::waitUntil;

namespace {

QCoro::Task<hello::HelloResponse> sayPing(std::shared_ptr<grpc::Channel> channel, qint64 deadlineMs = 3000) {
    hello::HelloRequest req;
    req.set_name("ping");
    return GrpcClient::rpcOn<hello::HelloService, hello::HelloRequest, hello::HelloResponse>(
        std::move(channel), req,
        [](auto* a, auto* c, auto* q, auto* p, auto d) { a->SayHello(c, q, p, std::move(d)); }, deadlineMs);
}

// Accepts TCP connections and never answers, so a TLS handshake towards it stays open until the
// client gives up; counts the connections still open from the client's side.
class SilentListener {
  public:
    SilentListener() {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                ++accepted_;
                QObject::connect(s, &QTcpSocket::disconnected, [this] { ++closed_; });
            }
        });
    }
    Endpoint endpoint() const { return Endpoint{QStringLiteral("127.0.0.1"), server_.serverPort()}; }
    int accepted() const { return accepted_; }
    int open() const { return accepted_ - closed_; }

  private:
    QTcpServer server_;
    int accepted_ = 0;
    int closed_ = 0;
};

} // namespace

class GrpcLifetimeTest : public lingora::test::RuntimeTest {
  protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        ASSERT_TRUE(server.start()) << server.lastError().toStdString();
        Runtime::reset();
        Runtime::setClock(std::make_unique<RealClock>());
        Runtime::setSecureStore(std::make_unique<lingora::test::FakeSecureStore>());
    }
    void TearDown() override {
        Runtime::reset();
        EXPECT_TRUE(
            waitUntil([] { return GrpcRuntime::callsInFlight() == 0 && GrpcRuntime::liveChannels() == 0; }));
        server.stop();
        RuntimeTest::TearDown();
    }
    Endpoint serverEndpoint() const { return *Endpoint::parse(server.rpcEndpoint(), 443); }
    void trustOnly(const QByteArray& trustedPem, const QString& pin) {
        QFile f(home.filePath("trusted.pem"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(trustedPem);
        f.close();
        qputenv("LINGORA_TRUSTED_CERT", f.fileName().toUtf8());
        qputenv("LINGORA_PINNED_FINGERPRINT", pin.toUtf8());
    }
    VoxiloServerFixture server;
};

// A refused certificate used to abort the process about one time in four: the last reference to
// the channel was dropped on gRPC's callback thread. Forty refusals in a row make such a fault
// all but certain to show; the pinned certificate beside them must still be accepted.
TEST_F(GrpcLifetimeTest, RefusedCertificatesNeverCrashAndThePinAloneIsAccepted) {
    const QString pin = server.env("LINGORA_PINNED_FINGERPRINT");
    QString wrongPin = pin;
    wrongPin[0] = wrongPin[0] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    trustOnly("-----BEGIN CERTIFICATE-----\nnot one\n-----END CERTIFICATE-----\n", wrongPin);
    for (int i = 0; i < 40; ++i) {
        auto out = awaitReal(sayPing(makeChannel(serverEndpoint(), ChannelOptions::probe())));
        ASSERT_TRUE(out->done);
        ASSERT_TRUE(out->error) << "attempt " << i << " was accepted";
    }
    trustOnly("", pin);
    for (int i = 0; i < 5; ++i) {
        auto out = awaitReal(sayPing(makeChannel(serverEndpoint(), ChannelOptions::probe())));
        ASSERT_TRUE(out->done);
        ASSERT_FALSE(out->error) << out->errorText().toStdString();
        EXPECT_EQ(out->value->message(), "Hello ping");
    }
}

// A cleared channel is terminated: its calls end at once and its connection (here one stuck in the
// TLS handshake) is closed, not left to run out its own time.
TEST_F(GrpcLifetimeTest, ClearedChannelLetsGoOfItsConnection) {
    SilentListener silent;
    auto channel = makeChannel(silent.endpoint(), ChannelOptions::rpc());
    auto call = spawn(sayPing(channel, 20'000));
    ASSERT_TRUE(waitUntil([&] { return silent.accepted() == 1; }));
    EXPECT_EQ(GrpcRuntime::callsOn(channel.get()), 1);

    QElapsedTimer timer;
    timer.start();
    GrpcRuntime::cancelCallsOn(channel.get());
    channel.reset();
    ASSERT_TRUE(waitUntil([&] { return call->done; }, 2000));
    EXPECT_EQ(call->errorText().left(14), "gRPC Error: 1,");
    EXPECT_TRUE(waitUntil([&] { return silent.open() == 0; }, 2000)) << "connection still open";
    EXPECT_TRUE(waitUntil([] { return GrpcRuntime::liveChannels() == 0; }, 2000));
    EXPECT_LT(timer.elapsed(), 2000);
}

// gRPC stays initialised between channels: a session that reconnects five times (each time a new
// stream channel, a call, and the old channel shut down) never holds the event loop up for long.
TEST_F(GrpcLifetimeTest, ReconnectingTheStreamDoesNotStallTheLoop) {
    trustOnly("", server.env("LINGORA_PINNED_FINGERPRINT"));
    QElapsedTimer sinceTick;
    qint64 worstGap = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] { worstGap = std::max(worstGap, sinceTick.restart()); });
    GrpcRecognitionTransport transport;
    for (int i = 0; i < 5; ++i) {
        auto channel = transport.openChannel(Endpoint{QStringLiteral("127.0.0.1"), server.streamPort()});
        channel->watchState([](ConnectionState) {});
        int responses = 0;
        auto call = channel->startCall(
            {[&](const voxilo::TextResponse&) { ++responses; }, [](const QString&) {}, [] {}});
        call->write(audio_messages::grpcConfiguration(MessageCommon{}));
        ASSERT_TRUE(waitUntil([&] { return responses > 0; })) << "no answer on connection " << i;
        if (i == 0) { // the first connection may set gRPC up; the stalls that matter come after it
            sinceTick.start();
            ticker.start();
        }
        call->closeWrites();
        call.reset();
        channel->cancelStateWatch();
        auto down = awaitReal(channel->shutdown());
        ASSERT_TRUE(down->done);
        channel.reset();
        ASSERT_TRUE(waitUntil([] { return GrpcRuntime::liveChannels() == 0; }));
    }
    ticker.stop();
    // A sanitizer build runs several times slower, so its limit is wider.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
    constexpr qint64 limitMs = 250;
#else
    constexpr qint64 limitMs = 60;
#endif
#else
    constexpr qint64 limitMs = 60;
#endif
    EXPECT_LT(worstGap, limitMs) << "the event loop stood still for " << worstGap << " ms";
}

// Every program shuts gRPC down before it exits; `lines` used to crash at exit about half the time
// while probe channels were still in their handshakes.
TEST_F(GrpcLifetimeTest, CliExitsCleanlyAfterProbing) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (auto it = server.environment().begin(); it != server.environment().end(); ++it)
        env.insert(it.key(), it.value());
    env.insert("HOME", home.path());
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    struct Case {
        QStringList args;
        int expectedExit;
    };
    const QList<Case> cases = {{{"lines"}, 0}, {{"rpc", "sayHello"}, 0}};
    for (const Case& c : cases) {
        for (int i = 0; i < 12; ++i) {
            QProcess cli;
            cli.setProcessEnvironment(env);
            cli.start(QStringLiteral(LINGORA_CLI_PATH), c.args);
            ASSERT_TRUE(cli.waitForFinished(30'000));
            ASSERT_EQ(cli.exitStatus(), QProcess::NormalExit)
                << c.args.join(' ').toStdString() << " crashed on run " << i << ": "
                << cli.readAllStandardError().toStdString();
            ASSERT_EQ(cli.exitCode(), c.expectedExit) << cli.readAllStandardError().toStdString();
        }
    }
}

namespace {
QStringList rpcLog;
void captureLog(QtMsgType, const QMessageLogContext&, const QString& text) {
    rpcLog << text;
}
} // namespace

// The cached RPC channel takes no new calls once it is 3000 s old: the next call opens a fresh one
// (without spending one of its attempts), and a younger channel is reused.
TEST_F(GrpcLifetimeTest, CachedChannelIsRenewedAtItsMaximumAge) {
    trustOnly("", server.env("LINGORA_PINNED_FINGERPRINT"));
    auto virtualClock = std::make_unique<VirtualClock>();
    VirtualClock* vclock = virtualClock.get();
    Runtime::setClock(std::move(virtualClock));
    Settings::global().rpcEndpointsRefreshed({server.rpcEndpoint()});
    auto call = [&](auto task) {
        auto out = spawn(std::move(task));
        waitUntil([&] {
            vclock->advance(0);
            return out->done;
        });
        return out;
    };
    rpcLog.clear();
    QLoggingCategory::setFilterRules("lingora.rpc.info=true");
    qInstallMessageHandler(captureLog);
    auto& client = GrpcClient::instance();
    ASSERT_TRUE(waitUntil([&] {
        vclock->advance(0);
        return client.initialChannelDone();
    }));
    const auto first = call(client.sayHello());
    // A call still in flight when virtual time jumps would time out and drop the channel (the
    // channel's own greeting, spawned when it was made, can still be running on a busy machine).
    auto settled = [] { return waitUntil([] { return GrpcRuntime::callsInFlight() == 0; }); };
    ASSERT_TRUE(settled());
    vclock->advance(GrpcClient::maxChannelAgeMs - 1000);
    const auto young = call(client.sayHello());
    const bool renewedEarly = rpcLog.join('\n').contains("maximum age");
    ASSERT_TRUE(settled());
    vclock->advance(1000);
    const auto old = call(client.sayHello()); // sayHello has a single attempt
    qInstallMessageHandler(nullptr);
    QLoggingCategory::setFilterRules("lingora.*=false");
    EXPECT_FALSE(first->error) << first->errorText().toStdString();
    EXPECT_FALSE(young->error) << young->errorText().toStdString();
    EXPECT_FALSE(renewedEarly);
    EXPECT_FALSE(old->error) << old->errorText().toStdString();
    EXPECT_TRUE(rpcLog.join('\n').contains("Channel reached its maximum age:"));
    EXPECT_TRUE(waitUntil([] { return GrpcRuntime::liveChannels() == 1; }))
        << "the old channel is still alive";
}

// A stream whose connection never completes cannot grow the client's memory without end: audio
// waiting behind the stalled write is bounded, the oldest dropped first.
TEST_F(GrpcLifetimeTest, StalledStreamKeepsItsSendQueueBounded) {
    SilentListener silent;
    GrpcRecognitionTransport transport;
    auto channel = transport.openChannel(silent.endpoint());
    auto streamCall = channel->startCall({[](const voxilo::TextResponse&) {}, [](const QString&) {}, [] {}});
    rpcLog.clear();
    QLoggingCategory::setFilterRules("lingora.stream.warning=true");
    qInstallMessageHandler(captureLog);
    const QByteArray frame(16'000, 'a'); // half a second of PCM as a frame's worth of bytes
    for (int i = 0; i < 100; ++i)
        streamCall->write(audio_messages::grpcAudioFrame(MessageCommon{}, frame, "s"));
    qInstallMessageHandler(nullptr);
    QLoggingCategory::setFilterRules("lingora.*=false");
    EXPECT_TRUE(rpcLog.join('\n').contains("send queue full")) << "50 s of audio queued without a bound";
    streamCall.reset();
    auto down = awaitReal(channel->shutdown());
    EXPECT_TRUE(down->done);
}
