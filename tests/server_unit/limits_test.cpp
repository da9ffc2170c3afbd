// What bounds the server's resources: pooled recognisers, capped stores, images checked before they
// are decoded, and HTTP connections closed when idle or beyond an address's share.
#include "spoken_sample.h"

#include "clock.h"
#include "content/ocr_engine.h"
#include "http/http_server.h"
#include "recognition/recognizer_pool.h"
#include "store/analytics_store.h"
#include "store/login_store.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lingora::server {
namespace {

std::vector<int16_t> samplesOf(const QByteArray& pcm) {
    const auto* s = reinterpret_cast<const int16_t*>(pcm.constData());
    return {s, s + pcm.size() / 2};
}

QString textOf(const std::vector<RecognitionResult>& results) {
    QStringList texts;
    for (const auto& r : results)
        texts << r.text + (r.final ? QStringLiteral(" [final]") : QString());
    return texts.join(QStringLiteral(" | "));
}

TEST(RecognizerPoolTest, RecognisersComeBackResetAndOnlyUpToTheBoundStayIdle) {
    RecognizerConfig config;
    config.kind = RecognizerConfig::kScript;
    RecognizerPool pool(config, 2);
    const std::vector<int16_t> word(4000, 800); // 250 ms: one word of the script
    {
        auto first = pool.take();
        EXPECT_EQ(textOf(first->feed(word)), "Hello");
    }
    EXPECT_EQ(pool.made(), 1u);
    EXPECT_EQ(pool.idle(), 1u);
    {
        auto again = pool.take(); // the same one, starting over
        EXPECT_EQ(pool.made(), 1u);
        EXPECT_EQ(textOf(again->feed(word)), "Hello");
    }
    {
        auto a = pool.take(), b = pool.take(), c = pool.take();
        EXPECT_EQ(pool.made(), 3u);
        EXPECT_EQ(pool.idle(), 0u);
    }
    EXPECT_EQ(pool.idle(), 2u); // the third is freed
}

TEST(RecognizerPoolTest, APooledSpeechDecoderHearsNothingOfItsLastStream) {
    QString error;
    const QByteArray first = test::spokenPcm(QStringLiteral("Good morning everybody."), &error);
    const QByteArray second = test::spokenPcm(QStringLiteral("Thank you very much."), &error);
    ASSERT_FALSE(first.isEmpty() || second.isEmpty()) << error.toStdString();
    RecognizerPool pool(RecognizerConfig(), 1);
    {
        // The stream ends in the middle of its sentence.
        auto lease = pool.take();
        const auto samples = samplesOf(first);
        lease->feed(std::span(samples).first(samples.size() * 3 / 4));
    }
    auto lease = pool.take();
    EXPECT_EQ(pool.made(), 1u);
    const auto samples = samplesOf(second + test::silencePcm(1000));
    auto results = lease->feed(samples);
    for (auto& r : lease->finish())
        results.push_back(r);
    ASSERT_FALSE(results.empty());
    ASSERT_TRUE(results.back().final) << textOf(results).toStdString();
    const QString heard = results.back().text.toLower();
    EXPECT_TRUE(heard.contains(QStringLiteral("thank"))) << heard.toStdString();
    EXPECT_FALSE(heard.contains(QStringLiteral("morning")) || heard.contains(QStringLiteral("everybody")))
        << heard.toStdString();
}

std::unique_ptr<Database> openDatabase(const QTemporaryDir& dir) {
    QString error;
    auto db = Database::open(dir.filePath(QStringLiteral("voxilo.db")), true, &error);
    EXPECT_TRUE(db) << error.toStdString();
    return db;
}

TEST(AnalyticsStoreTest, KeepsTheNewestEventsUpToItsCapAndCountsTheDropped) {
    QTemporaryDir dir;
    auto db = openDatabase(dir);
    AnalyticsStore store(*db, 5);
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(store.record({QStringLiteral("{\"n\":%1}").arg(i), "G-1", "s", 1000 + i}));
    const auto kept = store.all();
    ASSERT_EQ(kept.size(), 5u);
    EXPECT_EQ(kept.front().body, "{\"n\":3}");
    EXPECT_EQ(kept.back().body, "{\"n\":7}");
    EXPECT_EQ(store.dropped(), 3);
}

TEST(LoginStoreTest, ExpiredSignInsAreForgottenAndPendingOnesAreCapped) {
    QTemporaryDir dir;
    auto db = openDatabase(dir);
    LoginStore logins(*db);
    constexpr qint64 t0 = 1'700'000'000'000;
    constexpr qint64 window = LoginStore::kConfirmWindowMs;
    const QString stale = logins.create("pc-1", "Desk", t0);
    const QString collected = logins.create("pc-2", "Laptop", t0);
    ASSERT_EQ(logins.confirm(collected, "demo", t0 + 1000).outcome, ConfirmOutcome::Confirmed);

    // Past its window it is told as expired for a while,
    logins.create("pc-3", "Other", t0 + window + 1);
    EXPECT_EQ(logins.confirm(stale, "demo", t0 + window + 1).outcome, ConfirmOutcome::Expired);
    // then forgotten, as is the confirmation its device never collected.
    logins.create("pc-3", "Other", t0 + 2 * window + 2000);
    EXPECT_EQ(logins.confirm(stale, "demo", t0 + 2 * window + 2000).outcome, ConfirmOutcome::UnknownToken);
    EXPECT_FALSE(logins.takeConfirmed("pc-2"));

    // Requests without end keep only the newest pending sign-ins.
    const qint64 t1 = t0 + 10 * window;
    std::vector<QString> tokens;
    for (qint64 i = 0; i < LoginStore::kMaxPending + 5; ++i)
        tokens.push_back(logins.create(QStringLiteral("flood-%1").arg(i), "x", t1 + i));
    const qint64 now = t1 + LoginStore::kMaxPending + 5;
    EXPECT_EQ(qint64(logins.allPending(now).size()), LoginStore::kMaxPending);
    EXPECT_FALSE(logins.pending(tokens.front(), now));
    EXPECT_TRUE(logins.pending(tokens.back(), now));
}

QByteArray pngOf(int width, int height) {
    QImage image(width, height, QImage::Format_Mono);
    image.fill(1);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST(OcrEngineLimitsTest, AnImageOfTooManyPixelsIsRefusedBeforeItIsDecoded) {
    OcrEngine ocr;
    const QByteArray huge = pngOf(6000, 4000); // 24 megapixels in a few kB
    ASSERT_LT(huge.size(), 1 << 20);
    try {
        ocr.read(huge);
        FAIL() << "a 24-megapixel image was read";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "the image is too large: 6000 × 4000 pixels; at most 20 million pixels are read "
                     "(scale it down or crop it to the text)");
    }
    // A header that promises a picture the data does not hold is no image either.
    QByteArray truncated = pngOf(200, 100).left(20);
    EXPECT_THROW(ocr.read(truncated), std::runtime_error);
    EXPECT_NO_THROW(ocr.read(pngOf(2000, 1000)));
}

// Runs the event loop until the condition holds or the bound passes (no fixed wait).
bool pollUntil(const std::function<bool()>& condition, qint64 limitMs = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Connections the server has closed go with the deferred deletions of a running loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

class HttpConnectionLimitsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        http.on(HttpServer::Method::Get, QStringLiteral("/echo"), [](const QHttpServerRequest&) {
            return HttpReply{200, "ok", "text/plain"};
        });
        port = http.start(QHostAddress(QHostAddress::LocalHost), 0, {30, 3}, &time);
        ASSERT_NE(port, 0);
    }

    // A connection, once the connect has completed.
    std::unique_ptr<QTcpSocket> connect() {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        pollUntil([&] {
            return socket->state() == QAbstractSocket::ConnectedState || socket->bytesAvailable() > 0;
        });
        return socket;
    }

    static bool get(QTcpSocket& socket) {
        socket.write("GET /echo HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QByteArray answer;
        const bool answered = pollUntil([&] {
            answer += socket.readAll();
            return answer.endsWith("ok") || socket.state() == QAbstractSocket::UnconnectedState;
        });
        return answered && answer.startsWith("HTTP/1.1 200");
    }

    VirtualClock time; // outlives the server, whose connections time out on it
    HttpServer http;
    quint16 port = 0;
};

TEST_F(HttpConnectionLimitsTest, AConnectionWithoutTrafficIsClosedAfterTheIdleTime) {
    auto quiet = connect();
    auto busy = connect();
    ASSERT_TRUE(pollUntil([&] { return time.pendingTimers() >= 2; })); // both accepted
    time.advance(20'000);
    ASSERT_TRUE(get(*busy));
    time.advance(20'000); // 40 s for the quiet one, 20 s since the last request on the other
    EXPECT_TRUE(pollUntil([&] { return quiet->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(busy->state(), QAbstractSocket::ConnectedState);
    EXPECT_TRUE(get(*busy));
    time.advance(30'000);
    EXPECT_TRUE(pollUntil([&] { return busy->state() == QAbstractSocket::UnconnectedState; }));
}

TEST_F(HttpConnectionLimitsTest, AnAddressBeyondItsConnectionsIsAnswered503AndItsPlacesComeBack) {
    std::vector<std::unique_ptr<QTcpSocket>> held;
    for (int i = 0; i < 3; ++i)
        held.push_back(connect());
    auto extra = connect();
    QByteArray answer;
    ASSERT_TRUE(pollUntil([&] {
        answer += extra->readAll();
        return extra->state() == QAbstractSocket::UnconnectedState;
    }));
    answer += extra->readAll();
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 503")) << answer.toStdString();
    EXPECT_TRUE(answer.contains("too many connections from your address (at most 3)"))
        << answer.toStdString();
    EXPECT_TRUE(get(*held.front()));

    held.front()->disconnectFromHost();
    held.erase(held.begin());
    // The server notices the close and gives the place back; a new connection is then served.
    ASSERT_TRUE(pollUntil([&] {
        auto next = connect();
        if (!get(*next)) return false;
        held.push_back(std::move(next));
        return true;
    }));
}

} // namespace
} // namespace lingora::server
