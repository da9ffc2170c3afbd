// The line selection page (full page and dialog) and the network check page on screen.
#include "screen_test.h"
#include "voxilo_server_fixture.h"

#include "app_global.h"
#include "dialogs.h"
#include "events.h"
#include "http_client.h"
#include "line_measurement.h"
#include "net_check_controller.h"
#include "network_checker.h"
#include "network_selection_controller.h"
#include "notice_center.h"
#include "router.h"
#include "settings.h"
#include "storage.h"

#include <QJsonDocument>
#include <QTcpServer>
#include <QTemporaryFile>

// The network QML plugin is imported by network_screens_test.cpp.

namespace lingora::test {
namespace {

// Lines measured in virtual time: each measurement takes 300 ms (or what the test sets per mode) and
// answers the scripted results.
class FakeLines final : public LineMeasurement {
  public:
    QCoro::Task<QStringList> loadAllStt() override {
        ++loads;
        co_return QStringList(serverLines); // a copy: the fake answers again next time
    }
    // The call is recorded before the wait, so a test can see a measurement that has started but
    // not ended. The list is taken by value because the coroutine still reads it after the delay,
    // when the caller's list may be gone. A line without a scripted latency comes back as
    // unreachable, with "N/A" for its transport.
    QCoro::Task<QList<LineResult>> measureAll(QStringList lines, bool useQuic) override {
        measured << lines;
        quic << useQuic;
        co_await delay(useQuic ? quicMs : tcpMs);
        QList<LineResult> out;
        for (const QString& line : lines)
            out << LineResult{line, latencies.value(line, LineResult::unreachable),
                              latencies.contains(line)
                                  ? (useQuic ? QStringLiteral("QUIC") : QStringLiteral("TCP"))
                                  : QStringLiteral("N/A")};
        // Stable, so that lines with equal latency, such as several unreachable ones, keep the
        // order in which they were passed.
        std::stable_sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.latency < b.latency; });
        co_return out;
    }
    QStringList serverLines;
    QMap<QString, int> latencies;
    // One entry per started measurement, in the order of the calls; the entry of the same index in
    // quic tells its mode.
    QList<QStringList> measured;
    QList<bool> quic;
    int loads = 0;
    qint64 quicMs = 300;
    qint64 tcpMs = 300;
};

class LineSelectionTest : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        auto f = std::make_unique<FakeLines>();
        // Taken before the move gives the object away; through it the tests change the script and
        // read the recorded calls.
        lines = f.get();
        LineMeasurement::install(std::move(f));
        Settings::global().recognitionLinesRefreshed({QStringLiteral("203.0.113.7:443"),
                                                      QStringLiteral("198.51.100.9:443"),
                                                      QStringLiteral("lines.example:443")});
        // The server's answer starts equal to the stored list, so a test sees a difference only
        // where it makes one.
        lines->serverLines = Settings::global().recognitionLines();
        lines->latencies = {{QStringLiteral("203.0.113.7:443"), 180},
                            {QStringLiteral("198.51.100.9:443"), 60}};
        lineChanges =
            Runtime::bus().on<AudioLineChangeEvent>([this](const AudioLineChangeEvent&) { ++changes; });
    }
    NetworkSelectionController* page() const {
        return controller<NetworkSelectionController>(QStringLiteral("networkSelectionController"));
    }
    FakeLines* lines = nullptr;
    Subscription lineChanges;
    // Counts the announced line changes, so a test can tell one announcement from none or from a
    // repeated one.
    int changes = 0;
};

TEST_F(LineSelectionTest, OpensWithTheStoredModeAndLineAndShowsOneCardPerResult) {
    Settings::storage().setMode(QStringLiteral("tcp"));
    Settings::storage().setEndpoint(QStringLiteral("203.0.113.7:443"));
    show(QStringLiteral("Network/NetworkSelectionPage.qml"));
    EXPECT_TRUE(shown(QStringLiteral("loadingView")));
    EXPECT_FALSE(shown(QStringLiteral("fasterHint")));
    // Exactly the scripted length of one measurement: the loading view is checked before it and
    // the results after it.
    pump(300);
    ASSERT_EQ(lines->quic, QList<bool>{false}) << "compatibility mode measures over TCP";
    EXPECT_EQ(text(QStringLiteral("modeTitle")), QStringLiteral("当前 兼容模式"));
    EXPECT_FALSE(shown(QStringLiteral("loadingView")));
    EXPECT_TRUE(shown(QStringLiteral("fasterHint")));

    // Sorted: 60 ms, 180 ms, the unreachable line last.
    EXPECT_EQ(text(QStringLiteral("lineLatency_0")), QStringLiteral("60 ms"));
    EXPECT_EQ(text(QStringLiteral("lineEndpoint_0")), QStringLiteral("198.*.*.9"));
    EXPECT_TRUE(shown(QStringLiteral("recommendTag_0")));
    EXPECT_FALSE(shown(QStringLiteral("recommendTag_1")));
    for (int i : {0, 1})
        EXPECT_EQ(text(QStringLiteral("modeTag_%1").arg(i)), QStringLiteral("兼容模式"));
    // The stored endpoint was the first in the list but is second once sorted, so the mark has to
    // follow the endpoint and not the position.
    EXPECT_TRUE(shown(QStringLiteral("lineSelected_1"))) << "the stored line";
    EXPECT_FALSE(shown(QStringLiteral("lineSelected_0")));
    EXPECT_EQ(text(QStringLiteral("lineLatency_2")), QStringLiteral("超时"));
    EXPECT_FALSE(shown(QStringLiteral("modeTag_2")));
    EXPECT_EQ(text(QStringLiteral("lineEndpoint_2")), QStringLiteral("lin****ple"));
}

TEST_F(LineSelectionTest, SwitchingTheModeStoresItRemeasuresAndShowsTheLatestMessage) {
    show(QStringLiteral("Network/NetworkSelectionPage.qml"));
    pump(300);
    settleScene();
    // No mode was stored in this test, so this is the default: QUIC is preferred.
    EXPECT_EQ(text(QStringLiteral("modeTitle")), QStringLiteral("当前 加速模式"));
    EXPECT_EQ(text(QStringLiteral("modeTag_0")), QStringLiteral("加速模式"));

    click(QStringLiteral("modeSwitch")); // on: compatibility
    pump(100);
    EXPECT_EQ(Settings::storage().getMode(), QStringLiteral("tcp"));
    EXPECT_EQ(text(QStringLiteral("messageText")), QStringLiteral("已开启兼容模式 (强制 TCP)"));
    click(QStringLiteral("modeSwitch")); // and off again at once
    pump(100);
    EXPECT_EQ(Settings::storage().getMode(), QStringLiteral("quic"));
    EXPECT_EQ(text(QStringLiteral("messageText")), QStringLiteral("已开启极速模式 (优先 QUIC)"))
        << "the second message replaces the first";
    EXPECT_EQ(property(QStringLiteral("messageBar"), "color").value<QColor>(),
              NetworkSelectionController::speedColour);
    // One measurement for opening the page and one for each switch. The clicks are about 100 ms
    // apart and a measurement takes 300 ms, so a switch does not wait for the one still running.
    EXPECT_EQ(lines->quic, (QList<bool>{true, false, true}));
    // About 1950 ms after the second switch. The first message came some 100 ms earlier, so its
    // own 2 s would be over by now; a bar still shown proves that the second message restarted the
    // time.
    pump(1850);
    EXPECT_TRUE(shown(QStringLiteral("messageBar"))) << "shown for 2 s from the second switch";
    pump(100);
    EXPECT_FALSE(shown(QStringLiteral("messageBar")));
    EXPECT_FALSE(page()->loading());
}

TEST_F(LineSelectionTest, AnOlderMeasurementFinishingLastDoesNotReplaceTheNewerResults) {
    // QUIC waits for its handshake time-outs; the user switches to TCP meanwhile.
    lines->quicMs = 3000;
    show(QStringLiteral("Network/NetworkSelectionPage.qml"));
    pump(100);
    click(QStringLiteral("modeSwitch"));
    pump(300);
    settleScene();
    ASSERT_EQ(lines->quic, (QList<bool>{true, false}));
    EXPECT_EQ(text(QStringLiteral("modeTag_0")), QStringLiteral("兼容模式"));
    EXPECT_FALSE(page()->loading()) << "the newest measurement is done";
    pump(3000); // the QUIC measurement ends now
    settleScene();
    EXPECT_EQ(text(QStringLiteral("modeTag_0")), QStringLiteral("兼容模式"));
    EXPECT_EQ(text(QStringLiteral("modeTag_1")), QStringLiteral("兼容模式"));
    // The late end of the old measurement must not disturb the loading state either.
    EXPECT_FALSE(page()->loading());
}

TEST_F(LineSelectionTest, TheRefreshButtonRemeasuresAndWaitsWhileLoading) {
    show(QStringLiteral("Network/NetworkSelectionPage.qml"));
    settleScene();
    // The first measurement is still running here, so this click must not start another.
    click(QStringLiteral("refreshButton"));
    EXPECT_EQ(lines->measured.size(), 1) << "disabled while loading";
    pump(300);
    // The server's list arrived meanwhile and is measured next time.
    lines->serverLines = {QStringLiteral("198.51.100.9:443")};
    click(QStringLiteral("refreshButton"));
    pump(300);
    ASSERT_EQ(lines->measured.size(), 2);
    // The new list replaces the three old lines instead of being added to them.
    EXPECT_EQ(lines->measured.at(1), QStringList{QStringLiteral("198.51.100.9:443")});
    EXPECT_EQ(page()->lines()->rowCount(), 1);

    // Both sources are emptied, the server's answer and the list kept in the settings, so that no
    // line can come from either.
    lines->serverLines = {};
    Settings::global().recognitionLinesRefreshed({});
    click(QStringLiteral("refreshButton"));
    pump(300);
    EXPECT_TRUE(shown(QStringLiteral("noLines")));
}

TEST_F(LineSelectionTest, ChoosingALineStoresItAndAnnouncesIt_ThePageStays) {
    // Gives the router a known route, so that the last check would notice a page that closes
    // itself after the choice.
    Router::instance().push(QStringLiteral("/more"));
    show(QStringLiteral("Network/NetworkSelectionPage.qml"));
    pump(300);
    settleScene();
    click(QStringLiteral("lineCard_2")); // a failed line can be chosen too
    pump();
    EXPECT_EQ(Settings::storage().getEndpoint(), QStringLiteral("lines.example:443"));
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(shown(QStringLiteral("lineSelected_2")));
    EXPECT_FALSE(shown(QStringLiteral("lineSelected_0")));
    // The message counts from 1, the cards from 0.
    EXPECT_EQ(text(QStringLiteral("messageText")), QStringLiteral("已切换至线路 3"));
    // This message is gone after about a second, sooner than the one for a change of mode.
    pump(1000);
    EXPECT_FALSE(shown(QStringLiteral("messageBar")));
    EXPECT_EQ(Router::instance().currentRoute(), QStringLiteral("/more")) << "the page stays open";
}

// A mode or a line that cannot be stored is not taken, and the page says why instead of ending the
// application with an uncaught error.
TEST_F(LineSelectionTest, AModeOrLineThatCannotBeStoredStaysAsItWasAndSaysWhy) {
    Settings::storage().setEndpoint(QStringLiteral("203.0.113.7:443"));
    show(QStringLiteral("Network/NetworkSelectionPage.qml"));
    pump(300);
    settleScene();
    // Blocked only now: the endpoint above still had to be stored, and the page had to open and
    // measure normally.
    blockPreferences();

    click(QStringLiteral("modeSwitch"));
    pump();
    EXPECT_TRUE(toastText().startsWith("Error: cannot save preferences")) << toastText().toStdString();
    EXPECT_FALSE(page()->compatibilityMode());
    // Checked apart from the controller, because the control could show a state that the
    // controller has refused.
    EXPECT_FALSE(property(QStringLiteral("modeSwitch"), "checked").toBool());
    EXPECT_EQ(Settings::storage().getMode(), QStringLiteral("quic"));
    EXPECT_EQ(lines->measured.size(), 1) << "nothing is measured again";

    // Both failures start with the same words. Without clearing the first toast, the check below
    // could pass on the old one.
    Runtime::notices().removeAll();
    click(QStringLiteral("lineCard_2"));
    pump();
    EXPECT_TRUE(toastText().startsWith("Error: cannot save preferences")) << toastText().toStdString();
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(shown(QStringLiteral("lineSelected_2")));
    EXPECT_TRUE(shown(QStringLiteral("lineSelected_1"))) << "the stored line stays chosen";
}

TEST_F(LineSelectionTest, ChoosingInsideTheLiveStatusDialogStoresItAndClosesTheDialog) {
    show(QStringLiteral("Ui/PendingScreen.qml"));
    // Spawned and not awaited, since the test itself has to operate the dialog while it is open.
    spawn(Dialogs::instance().open(QStringLiteral("liveNetworkStatus"), {}));
    pump();
    click(QStringLiteral("diagnoseButton"));
    pump(300);
    // Exactly one kind: the selection has taken the place of the status dialog and is not stacked
    // on it.
    ASSERT_EQ(Dialogs::instance().openKinds(), QStringList{QStringLiteral("networkSelection")});
    EXPECT_TRUE(page()->inDialog());
    settleScene(); // laid out, as a user sees it
    click(QStringLiteral("lineCard_0"));
    pump();
    EXPECT_EQ(Settings::storage().getEndpoint(), QStringLiteral("198.51.100.9:443"));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(Dialogs::instance().openCount(), 0);
    // Read from the notice centre and not from the page's message bar, as the page has closed
    // together with its dialog.
    EXPECT_EQ(NoticeCenter::installed().toastText(), QStringLiteral("已切换至线路 1"))
        << "shown over the screen beneath";
}

TEST_F(LineSelectionTest, AMeasurementEndingAfterThePageClosedIsDropped) {
    show(QStringLiteral("Network/NetworkSelectionPage.qml"));
    pump(100);
    show(QStringLiteral("Ui/PendingScreen.qml")); // the page is gone
    // The measurement had about 200 ms left when its page went away, so it ends within this time
    // and resumes with no page to fill. The count shows that nothing was started again.
    pump(300);
    EXPECT_EQ(lines->measured.size(), 1);
}

TEST_F(LineSelectionTest, FitsTheDesignSizeAndTheMainWindowAsPageAndDialog) {
    for (const QSize size : {QSize(360, 690), QSize(600, 800)}) {
        SCOPED_TRACE(size.width());
        show(QStringLiteral("Network/NetworkSelectionPage.qml"), {}, size);
        pump(300);
        settleScene(100);
        expectFits(QStringLiteral("line selection page"));
        // The last of the three cards; if it is whole, the list has room for all of them without
        // scrolling.
        expectWhollyShown(QStringLiteral("lineCard_2"));
        spawn(Dialogs::instance().open(QStringLiteral("networkSelection"),
                                       {{QStringLiteral("inDialog"), true}}));
        pump(300);
        settleScene(100);
        expectFits(QStringLiteral("line selection dialog"));
    }
}

// --- network check -----------------------------------------------------------------------------

class FakeConnectivity final : public ConnectivityService {
  public:
    explicit FakeConnectivity(QList<InterfaceKind> k) : kinds(std::move(k)) {}
    QCoro::Task<QList<InterfaceKind>> check() override { co_return kinds; }
    void listen(Listener) override {}
    void stop() override {}
    QList<InterfaceKind> kinds;
};

// Fails each request after 20 ms and not at once, so callers go through their waiting state before
// the error reaches them.
class Offline final : public HttpClient {
  public:
    QCoro::Task<HttpResponse> get(const QUrl&, qint64) override {
        co_await delay(20);
        throw AppError(QStringLiteral("Network unreachable"));
    }
    QCoro::Task<HttpResponse> post(const QUrl&, const QByteArray&, const QByteArray&, qint64) override {
        co_await delay(20);
        throw AppError(QStringLiteral("Network unreachable"));
    }
};

class NetCheckPageTest : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        auto log = std::make_unique<EventLog>();
        events = log.get();
        Runtime::setAnalytics(std::move(log));
    }
    // Replaces the shared checker by one that sees the given interfaces and whose callback answers
    // false. The tests call it before show(), so the page opens with it in place.
    void useInterfaces(QList<InterfaceKind> kinds) {
        NetworkChecker::setInstance(
            std::make_unique<NetworkChecker>(std::make_shared<FakeConnectivity>(std::move(kinds)),
                                             []() -> QCoro::Task<bool> { co_return false; }));
    }
    NetCheckController* page() const {
        return controller<NetCheckController>(QStringLiteral("netCheckController"));
    }
    EventLog* events = nullptr;
};

TEST_F(NetCheckPageTest, OfflineEveryCheckShowsItsFailureTextAndTheServerPathsKeepTheirRings) {
    Runtime::setHttp(std::make_unique<Offline>());
    useInterfaces({InterfaceKind::None});
    fillClientIdentity();
    // A loopback endpoint, so the attempt stays on this machine.
    Settings::global().rpcEndpointsRefreshed({QStringLiteral("127.0.0.1:1")});
    show(QStringLiteral("Network/NetCheckPage.qml"));
    EXPECT_EQ(text(QStringLiteral("deviceIdValue")), QStringLiteral("null"));
    EXPECT_EQ(text(QStringLiteral("deviceModelValue")), QStringLiteral("未知"));
    EXPECT_EQ(text(QStringLiteral("versionSubtitle")), QStringLiteral("0.1.0:1"));
    EXPECT_EQ(text(QStringLiteral("versionValue")), QStringLiteral("linux:test"));
    EXPECT_TRUE(shown(QStringLiteral("clientIpRing")));
    pump(500);
    EXPECT_TRUE(shown(QStringLiteral("conditionRing"))) << "shown about a second after it is known";
    // The result is in the controller before it is on the screen: after 500 ms it is stored while
    // the ring still turns, and a further second brings the text.
    EXPECT_EQ(page()->stored().condition, QStringLiteral("网络无法连接"));
    pump(1000);
    EXPECT_EQ(text(QStringLiteral("conditionValue")), QStringLiteral("网络无法连接"));
    EXPECT_EQ(text(QStringLiteral("conditionSubtitle")), QStringLiteral("获取失败"));
    // The space at the end belongs to the expected text.
    EXPECT_EQ(text(QStringLiteral("networkTypeValue")), QStringLiteral("网络不可用 "));
    // The result of the wait is not used; the comparison after it fails with the actual text if
    // the time runs out.
    waitFor([&] { return text(QStringLiteral("clientIpValue")) == QStringLiteral("获取IP失败"); }, 15'000);
    EXPECT_EQ(text(QStringLiteral("clientIpValue")), QStringLiteral("获取IP失败"));
    // Leaves ample time for a late failure text to appear, so that the rings are seen to stay and
    // not merely to be slow.
    pump(12'000);
    for (const char* ring : {"line1Ring", "line2Ring", "line3Ring"})
        EXPECT_TRUE(shown(QString::fromLatin1(ring))) << ring;
    EXPECT_FALSE(events->names().contains(QStringLiteral("net_check")));
    EXPECT_TRUE(text(QStringLiteral("supportText")).contains(Settings::global().supportContact()));
}

// Against voxilo-server: its line list names the recognition lines of its configuration.
TEST_F(NetCheckPageTest, TheWholeSystemVersionIsShown) {
    Runtime::setHttp(std::make_unique<Offline>());
    useInterfaces({InterfaceKind::None});
    fillClientIdentity();
    const QString version = QStringLiteral("linux:Debian GNU/Linux 12 (bookworm) 6.1.0-28-amd64");
    // The call sets version and device name together, so the present name is passed back to keep
    // it.
    Settings::global().platformDescribed(version, Settings::global().deviceName());
    for (const QSize size : {QSize(360, 690), QSize(600, 800), QSize(1280, 900)}) {
        SCOPED_TRACE(size.width());
        show(QStringLiteral("Network/NetCheckPage.qml"), {}, size);
        EXPECT_EQ(text(QStringLiteral("versionValue")), version);
        // A text cut short with an ellipsis can still fit its box, so truncation needs a check
        // besides expectFits.
        EXPECT_FALSE(property(QStringLiteral("versionValue"), "truncated").toBool()) << "nothing cut off";
        expectFits(QStringLiteral("self-check page"));
    }
}

// Runs the page against a real server process and real sockets, in real time. Only the interfaces
// stay scripted, as a working Ethernet connection.
class NetCheckServerTest : public NetCheckPageTest {
  protected:
    // Writes the lines as JSON and closes the file before the server starts, so that the process
    // finds it complete. The temporary file stays on disk until the fixture is destroyed. Real
    // time is switched on because a process and its sockets do not follow the virtual clock. On
    // false the client side has not been set up, so callers assert on the result.
    bool startServer(const QStringList& serverLines) {
        QJsonArray list;
        for (const QString& l : serverLines)
            list.append(QJsonObject{{QStringLiteral("endpoint"), l}});
        config.open();
        config.write(QJsonDocument(QJsonObject{{QStringLiteral("lines"), list}}).toJson());
        config.close();
        if (!server.start({QStringLiteral("--config"), config.fileName()})) return false;
        useRealTime();
        fillClientIdentity();
        Runtime::setHttp(std::make_unique<QtHttpClient>());
        useInterfaces({InterfaceKind::Ethernet});
        return true;
    }
    // The screen goes first, while the server can still answer it, and the server stops
    // afterwards.
    void TearDown() override {
        ScreenTest::TearDown();
        server.stop();
    }
    // A port that refuses connections: one that was listening a moment ago.
    static QString refusedLine() {
        QTcpServer s;
        s.listen(QHostAddress::LocalHost);
        return QStringLiteral("127.0.0.1:%1").arg(s.serverPort());
    }
    QTemporaryFile config;
    VoxiloServerFixture server;
};

TEST_F(NetCheckServerTest, ALineRefusingTcpKeepsItsRingAndSendsNoEvent) {
    ASSERT_TRUE(startServer({refusedLine()})) << server.lastError().toStdString();
    show(QStringLiteral("Network/NetCheckPage.qml"));
    ASSERT_TRUE(waitFor([&] { return !text(QStringLiteral("line2Value")).isEmpty(); }));
    EXPECT_TRUE(waitFor([&] { return !text(QStringLiteral("conditionValue")).isEmpty(); }));
    EXPECT_TRUE(text(QStringLiteral("conditionValue")).startsWith(QStringLiteral("正常(")));
    EXPECT_EQ(text(QStringLiteral("conditionSubtitle")), QStringLiteral("local"));
    EXPECT_TRUE(
        waitFor([&] { return text(QStringLiteral("clientIpValue")) == QStringLiteral("127.0.0.1"); }));
    EXPECT_EQ(text(QStringLiteral("networkTypeValue")), QStringLiteral("以太网可用 "));
    EXPECT_TRUE(waitFor([&] { return !text(QStringLiteral("line1Value")).isEmpty(); }));
    EXPECT_TRUE(text(QStringLiteral("line2Value")).endsWith(QStringLiteral(" ms")));
    // The subtitle begins with the number of lines the server named, here one.
    EXPECT_TRUE(text(QStringLiteral("line2Subtitle")).startsWith(QStringLiteral("1 ")));
    // Gives the refused connection time to have its effect before the ring is checked.
    settleScene(2500);
    EXPECT_TRUE(shown(QStringLiteral("line3Ring")));
    EXPECT_FALSE(events->names().contains(QStringLiteral("net_check")));
}

TEST_F(NetCheckServerTest, TheBestLineIsShownAndReported) {
    // Keeps listening until the test ends, so connections to its port succeed; the system
    // completes them without an accept here.
    QTcpServer open;
    ASSERT_TRUE(open.listen(QHostAddress::LocalHost));
    const QString good = QStringLiteral("127.0.0.1:%1").arg(open.serverPort());
    // The refusing line comes first, so taking simply the first line of the list would fail the
    // test.
    ASSERT_TRUE(startServer({refusedLine(), good})) << server.lastError().toStdString();
    show(QStringLiteral("Network/NetCheckPage.qml"), {}, QSize(600, 800));
    ASSERT_TRUE(waitFor([&] { return !text(QStringLiteral("line3Value")).isEmpty(); }));
    EXPECT_EQ(text(QStringLiteral("line3Subtitle")), good.mid(4));
    // An assertion and not an expectation: the search below dereferences its result, which is
    // valid only if the event exists.
    ASSERT_EQ(events->names().count(QStringLiteral("net_check")), 1);
    const QVariantMap params = std::find_if(events->events.begin(), events->events.end(), [](auto& e) {
                                   return e.first == QLatin1String("net_check");
                               })->second;
    EXPECT_EQ(params.value(QStringLiteral("audio")).toString(),
              QStringLiteral("null-%1-%2").arg(good, page()->stored().bestLatency));
    EXPECT_EQ(params.value(QStringLiteral("rpc")).toString(),
              QStringLiteral("null-%1-%2").arg(page()->stored().rpcHost, page()->stored().lineListTime));
    // Without this the comparison above could also pass when no host was found, as both sides
    // would then say "null".
    EXPECT_NE(page()->stored().rpcHost, QStringLiteral("null"));
    // Meant to be photographed: all of it on one screen of the main window.
    settleScene(100);
    expectFits(QStringLiteral("network check page"));
    expectWhollyShown(QStringLiteral("supportText"));
    expectWhollyShown(QStringLiteral("line3Value"));
}

} // namespace
} // namespace lingora::test
