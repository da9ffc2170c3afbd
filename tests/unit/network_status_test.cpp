// The network status chip in virtual time (latency colours, warm-up, the local probe and the delayed
// warnings), the live status panel's values and maskHost.
#include "test_support.h"

#include "config.h"
#include "live_network_status_model.h"
#include "network_status_model.h"
#include "string_util.h"

namespace lingora::test {
namespace {

// Checks host masking, the status chip and the live status panel. The chip tests install
// FakeProbeHttp as the runtime's HTTP client, feed the chip with setConnected and setLatency, and
// advance virtual time across the warm-up, the probe and the warning delays. A server latency over
// 999 ms starts a local probe, whose result decides between showing that latency and a warning.
// The panel tests set values directly or let the panel poll the properties of a QObject.
TEST(MaskHost, HidesTheHostAndNeverShowsThePort) {
    // The port is cut first. Four dotted numbers keep the first and last, and other hosts need
    // seven characters to keep three at each end: "abcdefg" becomes "abc****efg", while "abcdef"
    // gets the fixed text. Five dotted parts count as a plain name. An empty string and an absent
    // endpoint give different results.
    const struct {
        std::optional<QString> endpoint;
        QString masked;
    } cases[] = {
        {QStringLiteral("203.0.113.7:443"), QStringLiteral("203.*.*.7")},
        {QStringLiteral("10.0.0.1"), QStringLiteral("10.*.*.1")},
        {QStringLiteral("abcdefghijk:443"), QStringLiteral("abc****ijk")},
        {QStringLiteral("line1.lingora.invalid:443"), QStringLiteral("lin****lid")},
        {QStringLiteral("abcdefg"), QStringLiteral("abc****efg")},
        {QStringLiteral("abc:443"), QStringLiteral("Node-***:")},
        {QStringLiteral("abcdef:1"), QStringLiteral("Node-***:")},
        {QStringLiteral("a.b.c:443"), QStringLiteral("Node-***:")},
        {QStringLiteral("a.b.c.d.e:443"), QStringLiteral("a.b****d.e")},
        {QStringLiteral(":443"), QStringLiteral("Node-***:")},
        {QString(), QStringLiteral("Node-***:")},
        {std::nullopt, QStringLiteral("***")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StringUtil::maskHost(c.endpoint), c.masked) << c.endpoint.value_or("(none)").toStdString();
}

// Answers the probe's POST after a scripted time with a status, or fails.
class FakeProbeHttp final : public HttpClient {
  public:
    // By default the probe succeeds after 80 ms. When fail is set the status is not used, because
    // the post throws first.
    struct Answer {
        qint64 afterMs = 80;
        int status = 200;
        bool fail = false;
    };
    // The probe is a POST, so a GET gets a bare 404 and is not recorded.
    QCoro::Task<HttpResponse> get(const QUrl&, qint64) override { co_return HttpResponse{404, {}}; }
    QCoro::Task<HttpResponse> post(const QUrl& url, const QByteArray& body, const QByteArray& type,
                                   qint64 timeoutMs) override {
        // Copied before the wait, so a test can script the next probe without altering the one in
        // progress.
        const Answer a = next;
        // Recorded before the wait: the size of posts counts probes started, not probes finished.
        posts.push_back({url, body, type, timeoutMs});
        co_await delay(a.afterMs);
        if (a.fail) throw AppError(QStringLiteral("Connection refused"));
        co_return HttpResponse{a.status, "ok"};
    }
    struct Post {
        QUrl url;
        QByteArray body, type;
        qint64 timeoutMs;
    };
    Answer next;
    std::vector<Post> posts;
};

class NetworkStatusTest : public RuntimeTest {
  protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        auto h = std::make_unique<FakeProbeHttp>();
        // Ownership moves to the runtime on the next line; this pointer stays behind to script
        // answers and read the posts.
        http = h.get();
        Runtime::setHttp(std::move(h));
        chip = std::make_unique<NetworkStatusModel>();
        // Collects the text at each change of the display, so a test can also prove that a text
        // was never shown in between.
        QObject::connect(chip.get(), &NetworkStatusModel::displayChanged, [this] { shown << chip->text(); });
    }
    // A chip that has shown a latency (so the warm-up is over) on a working stream.
    void startShowing(int latency) {
        chip->start();
        chip->setConnected(true);
        chip->setLatency(latency);
        ASSERT_FALSE(chip->warmingUp());
        // Drops the texts of the start-up, so shown begins with what the test itself causes.
        shown.clear();
    }
    FakeProbeHttp* http = nullptr;
    std::unique_ptr<NetworkStatusModel> chip;
    QStringList shown;
};

TEST_F(NetworkStatusTest, LatenciesBelowASecondShowTheirColourAndBars) {
    chip->start();
    chip->setConnected(true);
    // The colour changes at 150, 260 and 400 but the icon only at 260 and 400, so 149 and 150
    // differ in colour alone.
    const struct {
        int latency;
        const char* icon;
        QRgb colour;
    } cases[] = {
        {0, "wifi4", 0xFF00C853},   {149, "wifi4", 0xFF00C853}, {150, "wifi4", 0xFF8BC34A},
        {259, "wifi4", 0xFF8BC34A}, {260, "wifi3", 0xFFFFAB00}, {399, "wifi3", 0xFFFFAB00},
        {400, "wifi2", 0xFFFF3D00}, {999, "wifi2", 0xFFFF3D00},
    };
    for (const auto& c : cases) {
        chip->setLatency(c.latency);
        EXPECT_EQ(chip->text(), QStringLiteral("%1ms").arg(c.latency));
        EXPECT_EQ(chip->iconName(), QString::fromLatin1(c.icon)) << c.latency;
        EXPECT_EQ(chip->color().rgba(), c.colour) << c.latency;
        EXPECT_FALSE(chip->warning());
    }
    EXPECT_TRUE(http->posts.empty()) << "a latency below a second needs no probe";
}

TEST_F(NetworkStatusTest, AMeasuredLatencyShowsAtOnceEvenDuringTheWarmUp) {
    chip->start();
    EXPECT_EQ(chip->text(), NetworkStatusModel::connecting);
    EXPECT_EQ(chip->iconName(), QStringLiteral("hourglass"));
    EXPECT_TRUE(chip->showsRing()) << "connecting shows the ring, never a warning";
    EXPECT_FALSE(chip->warning());
    // Well inside the 2000 ms warm-up, so the text below can only come from the measured latency.
    clock->advance(500);
    chip->setLatency(120);
    EXPECT_EQ(chip->text(), QStringLiteral("120ms"));
    EXPECT_EQ(chip->color().rgba(), 0xFF00C853);
    EXPECT_FALSE(chip->warmingUp()) << "the first normal status ends the warm-up";
    EXPECT_FALSE(chip->showsRing());
}

TEST_F(NetworkStatusTest, WithoutAStreamTheChipWaitsForTheWarmUpThenShowsConnectingWithAStop) {
    chip->start();
    // 9999 is not a normal status, so unlike 120 in the test above it does not end the warm-up.
    chip->setLatency(9999);
    clock->advance(1999);
    EXPECT_EQ(chip->text(), NetworkStatusModel::connecting);
    // The warm-up ends at exactly 2000 ms, and only then does the text for a stream that is not
    // connected appear.
    clock->advance(1);
    EXPECT_EQ(chip->text(), NetworkStatusModel::connecting + QStringLiteral("."));
    EXPECT_FALSE(chip->showsRing()) << "only the exact text 连接中 shows the ring";
    chip->setConnected(true);
    EXPECT_EQ(chip->text(), NetworkStatusModel::connecting) << "connected, 9999: still connecting";
}

TEST_F(NetworkStatusTest, ASlowServerOnAQuickLocalNetworkShowsTheLatencyInRed) {
    chip->start();
    chip->setConnected(true);
    // Not a normal status either: the probe starts at once, but the chip keeps its connecting text
    // until the warm-up is over.
    chip->setLatency(1500);
    ASSERT_EQ(http->posts.size(), 1u) << "a latency over 999 ms starts the local probe";
    const auto& post = http->posts.front();
    EXPECT_EQ(post.url, QUrl(config::networkProbeUrl()));
    EXPECT_EQ(post.body, "data=" + QByteArray(400, 'x'));
    EXPECT_EQ(post.type, "application/x-www-form-urlencoded");
    EXPECT_EQ(post.timeoutMs, 3000);
    clock->advance(80);
    // The time the scripted answer took, measured on the virtual clock.
    EXPECT_EQ(chip->localLatency(), 80);
    EXPECT_EQ(chip->text(), NetworkStatusModel::connecting) << "still warming up";
    // Now at 2080 ms, past the warm-up. The local network answered in 80 ms, so the slowness is
    // the server's and its latency is shown without a warning.
    clock->advance(2000);
    EXPECT_EQ(chip->text(), QStringLiteral("1500ms"));
    EXPECT_EQ(chip->color().rgba(), 0xFFFF3D00);
    EXPECT_EQ(chip->iconName(), QStringLiteral("wifi2"));
    EXPECT_FALSE(chip->warning());
}

TEST_F(NetworkStatusTest, AFailedProbeShowsCheckTheNetworkOneAndAHalfSecondsLater) {
    startShowing(120);
    // Fails after 50 ms; the 200 plays no part.
    http->next = {50, 200, true};
    chip->setLatency(1500);
    EXPECT_EQ(chip->text(), QStringLiteral("1500ms")) << "no probe result yet: the latency shows";
    EXPECT_TRUE(chip->checking());
    clock->advance(50);
    // A failed probe is kept as -1, and the delay of the warning runs from this moment.
    EXPECT_EQ(chip->localLatency(), -1);
    // Stops at 1499 of the 1500 ms delay, so the next millisecond brings the warning.
    clock->advance(1499);
    EXPECT_EQ(chip->text(), QStringLiteral("1500ms"));
    clock->advance(1);
    EXPECT_EQ(chip->text(), QStringLiteral("检查网络"));
    EXPECT_EQ(chip->iconName(), QStringLiteral("wifiOff"));
    EXPECT_EQ(chip->color(), QColor(Qt::white));
    EXPECT_TRUE(chip->warning());
    EXPECT_TRUE(chip->pulsing());
    EXPECT_FALSE(chip->showsRing());

    // Five seconds on, a new input probes again; a running probe during a warning shows the ring,
    // and a warning replacing a warning waits only 0.5 s.
    clock->advance(5000);
    // This probe succeeds but takes 1200 ms, which points to a slow local network and so leads to
    // the other warning.
    http->next = {1200, 200, false};
    chip->setLatency(1600);
    EXPECT_EQ(http->posts.size(), 2u);
    EXPECT_TRUE(chip->showsRing());
    clock->advance(1200);
    EXPECT_FALSE(chip->showsRing());
    EXPECT_EQ(chip->text(), QStringLiteral("检查网络"));
    // The old warning stays up for these 500 ms, and then the new one takes its place.
    clock->advance(500);
    EXPECT_EQ(chip->text(), QStringLiteral("网络拥堵"));
    EXPECT_EQ(chip->iconName(), QStringLiteral("tetheringError"));
    // "1600ms" is absent: while a warning is up, the new latency does not flash through between
    // the two.
    EXPECT_EQ(shown, (QStringList{QStringLiteral("1500ms"), QStringLiteral("检查网络"),
                                  QStringLiteral("网络拥堵")}));
}

TEST_F(NetworkStatusTest, AWarningThatClearsBeforeItsDelayIsNeverShown) {
    startShowing(120);
    http->next = {50, 500, false};
    chip->setLatency(1500);
    // The probe failed at 50, so 950 of the warning's 1500 ms have passed when the latency
    // recovers.
    clock->advance(1000);
    EXPECT_EQ(chip->localLatency(), -1) << "a status other than 200 counts as a failed probe";
    chip->setLatency(200);
    // Runs far beyond the moment the withdrawn warning was due.
    clock->advance(3000);
    EXPECT_EQ(shown, (QStringList{QStringLiteral("1500ms"), QStringLiteral("200ms")}));
}

TEST_F(NetworkStatusTest, TheProbeRunsAtMostOnceInFiveSecondsAndNotAfterTheChipIsGone) {
    startShowing(120);
    http->next = {100, 200, false};
    chip->setLatency(1500);
    chip->setLatency(1500);
    EXPECT_EQ(http->posts.size(), 1u) << "no second probe while one runs";
    // The first probe ends here, at 100, and the pause counts from its end: at 5100 exactly 5000
    // ms have passed and no probe starts, at 5101 one does.
    clock->advance(100);
    chip->setLatency(1600);
    clock->advance(5000);
    chip->setLatency(1600);
    EXPECT_EQ(http->posts.size(), 1u) << "5000 ms after the last probe is not more than 5000 ms";
    clock->advance(1);
    chip->setLatency(1600);
    EXPECT_EQ(http->posts.size(), 2u) << "each reassignment counts as a new input";
    // The second probe has only just started, so its answer is still 100 ms away when the chip is
    // destroyed.
    chip.reset();
    clock->advance(5000); // the probe finishing for a chip that is gone touches nothing
}

// Uses no clock, since values set directly show at once. Before a transport name is set the mode
// is the accelerated one; "tcp" switches to compatibility and "quic" switches back.
TEST(LiveNetworkStatus, ShowsTheModeTheMaskedLineAndNullForAbsentValues) {
    LiveNetworkStatusModel panel;
    EXPECT_EQ(panel.modeName(), QStringLiteral("加速模式"));
    EXPECT_EQ(panel.maskedLine(), QStringLiteral("***"));
    EXPECT_EQ(panel.engineText(), QStringLiteral("null"));
    EXPECT_EQ(panel.transcribeText(), QStringLiteral("null"));
    panel.setTransportName(QStringLiteral("tcp"));
    panel.setEndpoint(QStringLiteral("203.0.113.7:443"));
    panel.setEngineName(QStringLiteral("Echo"));
    EXPECT_TRUE(panel.compatibilityMode());
    EXPECT_EQ(panel.modeName(), QStringLiteral("兼容模式"));
    EXPECT_EQ(panel.maskedLine(), QStringLiteral("203.*.*.7"));
    EXPECT_EQ(panel.engineText(), QStringLiteral("Echo"));
    panel.setTransportName(QStringLiteral("quic"));
    EXPECT_EQ(panel.modeName(), QStringLiteral("加速模式"));
}

// Polling needs the runtime's virtual clock, so this test has a fixture while the one above does
// without.
class LiveNetworkStatusTest : public RuntimeTest {};

TEST_F(LiveNetworkStatusTest, RedrawsEveryHalfSecondFromItsSourceUntilStopped) {
    // A plain QObject with dynamic properties is enough as a source, because the panel looks the
    // values up by name.
    QObject session;
    session.setProperty("endpoint", QStringLiteral("203.0.113.7:443"));
    session.setProperty("transportName", QStringLiteral("quic"));
    LiveNetworkStatusModel panel;
    panel.setEngineName(QStringLiteral("Echo"));
    panel.setSource(&session);
    panel.start();
    // The source has been read before any time passes.
    EXPECT_EQ(panel.maskedLine(), QStringLiteral("203.*.*.7"));
    // A dynamic property has no change signal of its own, so the panel learns of the new values at
    // its next poll, 500 ms after the start.
    session.setProperty("transportName", QStringLiteral("tcp"));
    session.setProperty("endpoint", QStringLiteral("abcdefghijk:443"));
    clock->advance(499);
    EXPECT_EQ(panel.modeName(), QStringLiteral("加速模式"));
    clock->advance(1);
    EXPECT_EQ(panel.modeName(), QStringLiteral("兼容模式"));
    EXPECT_EQ(panel.maskedLine(), QStringLiteral("abc****ijk"));
    EXPECT_EQ(panel.engineText(), QStringLiteral("Echo")) << "what the source lacks stays as given";
    panel.stop();
    clock->advance(2000);
    // Only the poll at 500 counts: the first read is not a redraw, and the 2000 ms after stop()
    // would have added four.
    EXPECT_EQ(panel.redraws(), 1);
}

} // namespace
} // namespace lingora::test
