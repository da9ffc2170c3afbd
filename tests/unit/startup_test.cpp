// Start-up, the network watch and the first connection, in virtual time.
#include "test_support.h"

#include "app_error.h"
#include "app_global.h"
#include "events.h"
#include "root_state.h"
#include "settings.h"
#include "startup.h"
#include "storage.h"

using namespace lingora;
using lingora::test::RuntimeTest;

namespace {

// Fails after 100 ms of virtual time, well inside the 800 ms that start-up lasts, so a test can
// tell when the failure is reported.
class FailingQuic final : public QuicLibrary {
  public:
    QCoro::Task<void> initialize() override {
        co_await delay(100);
        throw AppError("Error: quic library missing");
    }
    QCoro::Task<std::optional<int>> measureQuicLatency(const QString&, int) override {
        co_return std::nullopt;
    }
};

// Answers with fixed texts. The 50 ms delay makes start-up really wait for a suspended task.
class FakePlatform final : public PlatformInfo {
  public:
    QCoro::Task<QHash<QString, QString>> osDescription() override {
        co_await delay(50);
        co_return QHash<QString, QString>{{"version", "linux:Test OS"}, {"deviceName", "未知"}};
    }
    QCoro::Task<QString> appVersion() override { co_return QStringLiteral("1.2.3:45"); }
};

// Scripted network: line lists per pass, a fixed best line, counters.
class FakeNetwork final : public StartupNetwork {
  public:
    QCoro::Task<std::optional<QString>> getPublicIP() override {
        co_await delay(30);
        co_return std::optional<QString>(ip);
    }
    QCoro::Task<QStringList> loadRpcList() override { co_return QStringList(rpcList); }
    QCoro::Task<QStringList> loadAllStt() override {
        ++sttCalls;
        co_await delay(10);
        co_return QStringList(lines); // a copy: GCC 12 moves from a member named in co_return
    }
    // Picks the first line with the scripted latency, so the winner is known beforehand. The list
    // must not be empty, since first() requires an element. The counter and the flag record how
    // the caller asked.
    QCoro::Task<LineResult> findBestEndpoint(QStringList l, bool useQuic) override {
        ++measurements;
        lastUseQuic = useQuic;
        co_return LineResult{l.first(), bestLatency, useQuic ? "QUIC" : "TCP"};
    }
    std::optional<QString> ip = QStringLiteral("203.0.113.9");
    QStringList rpcList;
    QStringList lines;
    int bestLatency = 42;
    int sttCalls = 0;
    int measurements = 0;
    bool lastUseQuic = false;
};

// Numbers the lines from zero: linesOf(2) gives line0.example:443 and line1.example:443.
QStringList linesOf(int n) {
    QStringList l;
    for (int i = 0; i < n; ++i)
        l << QStringLiteral("line%1.example:443").arg(i);
    return l;
}

} // namespace

class StartupTest : public RuntimeTest {
  protected:
    // The base class prepares the runtime first; the fake platform is then put in place before a
    // test calls systemInit.
    void SetUp() override {
        RuntimeTest::SetUp();
        Runtime::setPlatform(std::make_unique<FakePlatform>());
    }
};

TEST_F(StartupTest, EmptyStoreGivesDefaultsAndTakesAtLeast800ms) {
    auto out = spawn(systemInit());
    // The fake platform is ready after 50 ms, so still being unfinished at 799 ms shows the
    // minimum duration and not slow work.
    clock->advance(799);
    EXPECT_FALSE(out->done);
    clock->advance(1);
    ASSERT_TRUE(out->done);
    EXPECT_FALSE(out->error) << out->errorText().toStdString();
    const AppGlobal& g = Settings::global();
    EXPECT_TRUE(g.autoSave() && g.autoGain() && g.echoCancel());
    EXPECT_FALSE(g.spokenAudio());
    EXPECT_FALSE(g.identifier());
    // With nothing stored, the device id is present but empty, while the identifier above has no
    // value.
    EXPECT_EQ(*g.deviceId(), "");
    EXPECT_EQ(g.localId()->size(), 32);
    EXPECT_EQ(*g.localId(), Settings::storage().getLocalID());
    EXPECT_EQ(*g.systemVersion(), "linux:Test OS");
    EXPECT_EQ(*g.deviceName(), "未知");
    EXPECT_EQ(*g.appVersion(), "1.2.3:45");
    // Nothing was fetched from a network here, so these are the lists available right after
    // start-up.
    EXPECT_EQ(g.rpcEndpoints().size(), 3);
    EXPECT_EQ(g.recognitionLines().size(), 2);
}

TEST_F(StartupTest, StoredValuesAreLoadedAndAFailingTaskFailsStartUp) {
    // Each stored value differs from its default, so a start-up that skipped loading would be
    // noticed.
    Settings::storage().setAutoSave(false);
    Settings::storage().setSpokenAudio(true);
    Settings::storage().saveIdentifier("user-1");
    run(Settings::storage().saveDeviceId("dev-1"));
    auto ok = run(systemInit());
    ASSERT_TRUE(ok->done && !ok->error);
    EXPECT_FALSE(Settings::global().autoSave());
    EXPECT_TRUE(Settings::global().spokenAudio());
    EXPECT_EQ(*Settings::global().identifier(), "user-1");
    EXPECT_EQ(*Settings::global().deviceId(), "dev-1");

    // The quic library fails at 100 ms, but the error comes out at 800 ms, once the minimum time
    // is over.
    Runtime::setQuic(std::make_unique<FailingQuic>());
    auto failed = spawn(systemInit());
    clock->advance(799);
    EXPECT_FALSE(failed->done); // still waits for the others
    clock->advance(1);
    ASSERT_TRUE(failed->done);
    EXPECT_EQ(failed->errorText(), "Error: quic library missing");
}

TEST_F(StartupTest, FirstConnectionRunsOnceAndStoresTheBestLine) {
    auto net = std::make_shared<FakeNetwork>();
    // Five lines are enough for a measurement; the next test shows that four are not.
    net->lines = linesOf(5);
    net->rpcList = {"a.example:36247"};
    RootState root(net);
    std::vector<bool> changes;
    auto sub =
        Runtime::bus().on<ConnectivityChangedEvent>([&](const auto& e) { changes.push_back(e.connected); });
    root.onNetworkChanged(true);
    root.onNetworkUsable();
    // Five seconds would leave room for further passes. A single measurement shows that a usable
    // latency, 42 here, ends the search at once.
    clock->advance(5000);
    EXPECT_EQ(net->measurements, 1);
    EXPECT_TRUE(net->lastUseQuic);
    EXPECT_EQ(*Settings::storage().getEndpoint(), "line0.example:443");
    EXPECT_EQ(*Settings::global().clientIp(), "203.0.113.9");
    EXPECT_EQ(Settings::global().rpcEndpoints(), QStringList{"a.example:36247"});
    EXPECT_EQ(changes, std::vector<bool>{true});

    // Losing and regaining the network must not start a second first connection, so the count of
    // line loads stays at one.
    root.onNetworkUnusable();
    root.onNetworkUsable();
    clock->advance(5000);
    EXPECT_EQ(net->sttCalls, 1);
}

// Covers the ways five passes can end without a newly stored line: too few lines, an endpoint
// already stored, or no line that can be reached.
TEST_F(StartupTest, FirstConnectionPassesWithoutMeasuring) {
    struct Case {
        const char* name;
        int lineCount;
        bool endpointStored;
        int latency;
        const char* mode;
        int expectedMeasurements;
        qint64 expectedDurationMs; // five passes: 5 × 10 ms load (+ 1 s wait when too few lines)
    };
    const Case cases[] = {
        {"4 lines five times: five waits, no measurement", 4, false, 42, "quic", 0, 5 * 1010},
        {"endpoint stored: reloads five times, never measures", 6, true, 42, "quic", 0, 5 * 10},
        {"all unreachable: measures each pass, stores nothing", 6, false, 9999, "tcp", 5, 5 * 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case stored; a leftover endpoint would otherwise change the
        // path taken by the next one.
        freshStart();
        auto net = std::make_shared<FakeNetwork>();
        net->lines = linesOf(c.lineCount);
        net->bestLatency = c.latency;
        Settings::storage().setMode(c.mode);
        if (c.endpointStored) Settings::storage().setEndpoint("kept.example:443");
        RootState root(net);
        // Called directly, without the network events, so that its own duration can be measured.
        auto out = spawn(root.firstConnectedFun());
        // Stopping one millisecond short pins the duration from both sides. For four lines it is 5
        // × 1010 = 5050 ms: unfinished at 5049, done at 5050.
        clock->advance(c.expectedDurationMs - 1);
        EXPECT_FALSE(out->done);
        clock->advance(1);
        EXPECT_TRUE(out->done);
        EXPECT_EQ(net->sttCalls, 5);
        EXPECT_EQ(net->measurements, c.expectedMeasurements);
        // The flag starts as false and changes when a measurement runs, so a quic mode counts only
        // together with at least one measurement.
        EXPECT_EQ(net->lastUseQuic, c.expectedMeasurements > 0 && QString(c.mode) == "quic");
        EXPECT_EQ(Settings::storage().getEndpoint().value_or(""), c.endpointStored ? "kept.example:443" : "");
        // The loaded lines are kept even when no endpoint was chosen from them.
        EXPECT_EQ(Settings::global().recognitionLines().size(), c.lineCount);
    }
}

TEST_F(StartupTest, OrientationEventOnlyOnAFlip) {
    int events = 0;
    auto sub = Runtime::bus().on<OrientationEvent>([&](const auto&) { ++events; });
    RootState root(std::make_shared<FakeNetwork>());
    // The first size, 600 by 800, sets the starting orientation without an event; 500 by 900 is
    // still taller than wide.
    root.onWindowResized(600, 800);
    root.onWindowResized(500, 900);
    clock->runPending();
    EXPECT_EQ(events, 0);
    // 900 by 500 is the flip and gives the one event. 1000 by 600 stays wider than tall and adds
    // none.
    root.onWindowResized(900, 500);
    root.onWindowResized(1000, 600);
    // Runs the work waiting on the clock before counting, so an event that was posted and not yet
    // delivered is not overlooked.
    clock->runPending();
    EXPECT_EQ(events, 1);
}
