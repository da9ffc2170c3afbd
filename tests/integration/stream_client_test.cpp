// The live recognition stream end to end: the real client against voxilo-server over TLS gRPC.
#include "recognition_call.h"
#include "test_support.h"
#include "voxilo_server_fixture.h"

#include "app_global.h"
#include "audio_streaming_client.h"
#include "events.h"
#include "grpc_recognition.h"
#include "settings.h"
#include "storage.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtEndian>

#include <cmath>

using namespace lingora;
using lingora::test::VoxiloServerFixture;

namespace {

// Polls on the calling thread: each pass handles the Qt events that are pending, for 20 ms at
// most, then looks at the condition again. The condition is evaluated once more after the loop, so
// one that came true in the last pass still counts even when the limit has run out.
bool waitUntil(const std::function<bool()>& condition, qint64 limitMs) {
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return condition();
}

// 16 samples per millisecond of two little-endian bytes each, so tone(100) is 1600 samples in 3200
// bytes. The loop fills the whole uninitialised buffer. 100 ms holds 22 full periods of 220 Hz, so
// the same chunk sent repeatedly joins without a jump.
QByteArray tone(int ms) {
    QByteArray pcm(ms * 32, Qt::Uninitialized);
    for (int i = 0; i < ms * 16; ++i)
        qToLittleEndian(qint16(6000 * std::sin(2 * M_PI * 220 * i / 16000.0)), pcm.data() + 2 * i);
    return pcm;
}

} // namespace

class StreamClientTest : public lingora::test::RuntimeTest {
  protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        ASSERT_TRUE(server.start()) << server.lastError().toStdString();
        Runtime::reset();
        Runtime::setClock(std::make_unique<RealClock>());
        Runtime::setSecureStore(std::make_unique<lingora::test::FakeSecureStore>());
        Settings::global().appVersionRead(QStringLiteral("0.1.0:1"));
        Settings::global().storedDeviceIdRead(QStringLiteral(""));
        // The endpoint needs the port of the running server, which is why the server is started
        // first.
        Settings::storage().setEndpoint(QStringLiteral("127.0.0.1:%1").arg(server.streamPort()));
        Settings::storage().setMode("tcp");
        responses =
            Runtime::bus().on<ResponseStreamEvent>([this](const auto& e) { received.push_back(e.response); });
    }
    // The client goes first, while the runtime and the server it uses are still there.
    void TearDown() override {
        client.reset();
        Runtime::reset();
        server.stop();
        RuntimeTest::TearDown();
    }
    void startClient() {
        client = std::make_unique<AudioStreamingClient>(std::make_shared<GrpcRecognitionTransport>(),
                                                        std::make_shared<NoQuicPath>());
        ASSERT_TRUE(waitUntil([&] { return client->connected(); }, 10'000));
    }
    // Sends audio in 100 ms chunks as fast as the loop allows, until done() or the limit.
    bool feedUntil(const std::function<bool()>& done, qint64 limitMs) {
        const QByteArray chunk = tone(100);
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < limitMs) {
            // Sends are spawned without waiting for their result. While the client is disconnected
            // nothing is sent, but the event loop below keeps running, so a reconnection can
            // happen in the middle of feeding.
            if (client->connected()) spawn(client->sendAudio(chunk, "0-1-2", "en-US"));
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return done();
    }
    // An answer whose end() is 1 counts as final. Passing an earlier received.size() as from
    // leaves out the answers of a previous stream.
    bool finalSeen(std::size_t from = 0) const {
        for (std::size_t i = from; i < received.size(); ++i)
            if (received[i].end() == 1) return true;
        return false;
    }

    VoxiloServerFixture server;
    std::unique_ptr<AudioStreamingClient> client;
    std::vector<voxilo::TextResponse> received;
    // Its handler appends to received; being declared later, it is destroyed before that vector.
    Subscription responses;
};

TEST_F(StreamClientTest, AudioInTextOut) {
    startClient();
    EXPECT_EQ(client->mode(), TransportMode::tcp);
    ASSERT_TRUE(feedUntil([&] { return finalSeen(); }, 20'000));
    bool partial = false, latency = false;
    for (const auto& r : received) {
        partial = partial || (r.end() == 0 && !r.transcript().empty());
        latency = latency || r.timestamp() > 0;
    }
    EXPECT_TRUE(partial);
    EXPECT_TRUE(latency);
}

TEST_F(StreamClientTest, ServerRestartMidStreamReconnectsAndStreamsAgain) {
    startClient();
    // The first answer proves that the stream is in use before the server goes away.
    ASSERT_TRUE(feedUntil([&] { return !received.empty(); }, 10'000));
    ASSERT_TRUE(server.restart()) << server.lastError().toStdString();
    // The loss must be seen first: connected() may still be true for the old stream, and the wait
    // for the reconnection would then pass at once.
    ASSERT_TRUE(waitUntil([&] { return !client->connected(); }, 10'000));
    // Taken while disconnected, so that a final answer from before the restart cannot satisfy the
    // last check.
    const std::size_t before = received.size();
    ASSERT_TRUE(waitUntil([&] { return client->connected(); }, 10'000));
    EXPECT_TRUE(feedUntil([&] { return finalSeen(before); }, 20'000));
}

TEST_F(StreamClientTest, ServerThatStopsAnsweringIsDeclaredDeadAndReplaced) {
    startClient();
    ASSERT_TRUE(feedUntil([&] { return !received.empty(); }, 10'000));
    // From its next message on, the open stream gets no answer at all, heartbeats included.
    ASSERT_TRUE(server.setFault(
        {{"method", "/voxilo.VoxiloToText/StreamingRecognize"}, {"silent", true}, {"times", 1}}));
    // Started after the last data was received, so the measured time can be shorter than the
    // silence itself; the lower bound of 8 s leaves a second for that.
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(waitUntil([&] { return !client->connected(); }, 15'000));
    EXPECT_GE(timer.elapsed(), 8'000); // nine whole seconds after the last data
    ASSERT_TRUE(server.resetFaults());
    ASSERT_TRUE(waitUntil([&] { return client->connected(); }, 10'000));
    const std::size_t before = received.size();
    EXPECT_TRUE(feedUntil([&] { return finalSeen(before); }, 20'000));
}

// A server that carries all the streams it may refuses the client's at once; the client keeps
// reconnecting and streams as soon as a place is free.
TEST_F(StreamClientTest, AStreamRefusedOverTheServersBoundIsRetriedUntilAPlaceIsFree) {
    QTemporaryDir dir;
    QFile config(dir.filePath("config.json"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(R"({"limits": {"streams": 1}})");
    config.close();
    // SetUp has already started a server without this limit. It is replaced, and the endpoint is
    // set again because the new server may have another port.
    server.stop();
    ASSERT_TRUE(server.start({"--config", config.fileName()})) << server.lastError().toStdString();
    Settings::storage().setEndpoint(QStringLiteral("127.0.0.1:%1").arg(server.streamPort()));

    auto other = std::make_unique<test::RecognitionCall>(test::lineChannel(server));
    ASSERT_TRUE(other->send(test::control(1)));
    ASSERT_EQ(other->takeOne().end(), -1); // the one place is taken

    client = std::make_unique<AudioStreamingClient>(std::make_shared<GrpcRecognitionTransport>(),
                                                    std::make_shared<NoQuicPath>());
    // Refused at once, and tried again after the reconnection delay.
    const auto refused = [&] {
        // A reply that is not JSON, or has no such field, reads as 0, so the wait below simply
        // goes on.
        const auto reply = server.get(QStringLiteral("/admin/stream-stats"));
        return QJsonDocument::fromJson(reply.body).object().value("refused").toInt();
    };
    // A count of two takes in the first refusal and at least one retry.
    ASSERT_TRUE(waitUntil([&] { return refused() >= 2; }, 10'000));
    EXPECT_FALSE(client->connected());
    // Dropping the other call frees the one place.
    other.reset();
    ASSERT_TRUE(waitUntil([&] { return client->connected(); }, 10'000));
    EXPECT_TRUE(feedUntil([&] { return finalSeen(); }, 20'000));
}
