// The network checker in virtual time: first report, debounce, heartbeat, and the Linux interface reader.
#include "test_support.h"

#include "connectivity.h"
#include "network_checker.h"

#include <QDir>
#include <QFile>

namespace lingora::test {
namespace {

// Drives NetworkChecker through virtual time with scripted interfaces and a scripted host probe,
// and reads LinuxConnectivity from a directory tree the test writes itself. FakeConnectivity
// answers check() from its current kinds and passes a change on to the listener registered with
// it. The fixture counts checks, probes and reports separately, so a test can tell that a check
// ran from whether its result was reported. Only the last test uses the real clock, because it
// tries real connections.
class FakeConnectivity final : public ConnectivityService {
  public:
    QCoro::Task<QList<InterfaceKind>> check() override {
        ++checks;
        co_return kinds;
    }
    void listen(Listener l) override { listener = std::move(l); }
    void stop() override { listener = nullptr; }
    void change(QList<InterfaceKind> k) {
        // Stored before the listener is told, so the check that follows the debounce reads the new
        // interfaces.
        kinds = std::move(k);
        if (listener) listener(kinds);
    }
    QList<InterfaceKind> kinds{InterfaceKind::Wifi};
    Listener listener;
    int checks = 0;
};

class NetworkCheckerTest : public RuntimeTest {
  protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        interfaces = std::make_shared<FakeConnectivity>();
        // The checker and the test share one fake, so change() reaches the checker. The probe
        // reads hostAnswers when it is called, which lets a test flip the answer between two
        // checks.
        checker = std::make_unique<NetworkChecker>(interfaces, [this]() -> QCoro::Task<bool> {
            ++probes;
            co_return hostAnswers;
        });
    }
    // Returns once the first check is done and its result is in changes. A failed assertion here
    // leaves only this helper, not the calling test.
    void start() {
        auto started = run(checker->startListening([this] { ++connected; }, [this] { ++disconnected; },
                                                   [this](bool online) { changes.push_back(online); }));
        ASSERT_TRUE(started->done);
    }
    std::shared_ptr<FakeConnectivity> interfaces;
    std::unique_ptr<NetworkChecker> checker;
    bool hostAnswers = true;
    int probes = 0, connected = 0, disconnected = 0;
    // The reported states in order; a check that finds the same state adds nothing.
    std::vector<bool> changes;
};

TEST_F(NetworkCheckerTest, TheFirstCheckAlwaysReportsEvenWhenOffline) {
    interfaces->kinds = {InterfaceKind::None};
    start();
    EXPECT_EQ(changes, std::vector<bool>{false});
    EXPECT_EQ(disconnected, 1);
    EXPECT_EQ(probes, 0) << "no interface: the probe host is not asked";
}

TEST_F(NetworkCheckerTest, AnInterfaceUpButNoAnswerIsOffline) {
    hostAnswers = false;
    start();
    EXPECT_EQ(changes, std::vector<bool>{false});
    hostAnswers = true;
    // No interface changes here, so it is the heartbeat's check that notices the host answering
    // again.
    clock->advance(NetworkChecker::heartbeatMs);
    EXPECT_EQ(changes, (std::vector<bool>{false, true}));
    EXPECT_EQ(connected, 1);
}

TEST_F(NetworkCheckerTest, TwoChangesWithinASecondRunOneCheckASecondAfterTheLast) {
    start();
    // Taken after start() so that the first check is left out of the comparison.
    const int before = interfaces->checks;
    interfaces->change({InterfaceKind::None});
    clock->advance(600);
    // Restarts the wait: counted from the first change, this one comes at 600, nothing runs up to
    // 1599 and the single check comes at 1600.
    interfaces->change({InterfaceKind::Ethernet});
    clock->advance(999);
    EXPECT_EQ(interfaces->checks, before);
    clock->advance(1);
    EXPECT_EQ(interfaces->checks, before + 1);
    EXPECT_EQ(changes, std::vector<bool>{true}) << "still online: nothing new to report";
}

TEST_F(NetworkCheckerTest, NoHeartbeatCheckWhileADebounceIsPending) {
    start();
    const int before = interfaces->checks;
    clock->advance(NetworkChecker::heartbeatMs - 500);
    interfaces->change({InterfaceKind::None});
    clock->advance(500); // heartbeat due, debounce pending
    EXPECT_EQ(interfaces->checks, before);
    // The debounce ends 500 ms after the skipped heartbeat, and its one check finds no interface.
    clock->advance(500);
    EXPECT_EQ(interfaces->checks, before + 1);
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
}

TEST_F(NetworkCheckerTest, StopForgetsTheStatusAndStopsTheTimers) {
    start();
    // Clearing the last status is what lets the restart report true again, although nothing
    // changed in between.
    checker->stopListening();
    EXPECT_FALSE(checker->lastStatus().has_value());
    const int before = interfaces->checks;
    clock->advance(3 * NetworkChecker::heartbeatMs);
    EXPECT_EQ(interfaces->checks, before);
    start();
    EXPECT_EQ(changes, (std::vector<bool>{true, true}))
        << "after a restart the first result is reported again";
}

TEST_F(NetworkCheckerTest, LinuxInterfacesAreReadFromSysfs) {
    const QDir root(home.filePath(QStringLiteral("net")));
    // Writes one interface as the reader expects it: a state file, a type file and, for wireless,
    // a subdirectory. mkpath creates the interface's own directory in both cases. Opening for
    // writing truncates, so a second call for eth0 replaces "down" with "up".
    auto make = [&](const QString& name, const QByteArray& state, const QByteArray& type, bool wireless) {
        QDir().mkpath(root.filePath(name + (wireless ? QStringLiteral("/wireless") : QString())));
        QFile s(root.filePath(name + QStringLiteral("/operstate")));
        s.open(QIODevice::WriteOnly);
        s.write(state + "\n");
        QFile t(root.filePath(name + QStringLiteral("/type")));
        t.open(QIODevice::WriteOnly);
        t.write(type + "\n");
    };
    LinuxConnectivity linux(root.path());
    QDir().mkpath(root.path());
    // An empty directory gives a list holding None, not an empty list.
    EXPECT_EQ(linux.read(), QList<InterfaceKind>{InterfaceKind::None});
    make(QStringLiteral("lo"), "unknown", "772", false);
    make(QStringLiteral("eth0"), "down", "1", false);
    EXPECT_EQ(linux.read(), QList<InterfaceKind>{InterfaceKind::None})
        << "loopback and links that are down do not count";
    make(QStringLiteral("wlan0"), "up", "1", true);
    make(QStringLiteral("tun0"), "up", "65534", false);
    // The wireless subdirectory makes wlan0 Wi-Fi and type 65534 makes tun0 a VPN. The VPN comes
    // first although it was made last.
    EXPECT_EQ(linux.read(), (QList<InterfaceKind>{InterfaceKind::Vpn, InterfaceKind::Wifi}));

    std::vector<QList<InterfaceKind>> seen;
    linux.listen([&](const QList<InterfaceKind>& k) { seen.push_back(k); });
    clock->advance(LinuxConnectivity::pollMs);
    EXPECT_TRUE(seen.empty()) << "an unchanged list is not reported";
    make(QStringLiteral("eth0"), "up", "1", false);
    clock->advance(LinuxConnectivity::pollMs);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].contains(InterfaceKind::Ethernet));
}

TEST_F(NetworkCheckerTest, TheProbeFailsForAClosedPortOrAnUnknownHost) {
    // Real sockets do not follow virtual time, so the runtime gets a real clock. The fixture's
    // pointer is cleared because the virtual clock is no longer the runtime's.
    Runtime::setClock(std::make_unique<RealClock>());
    clock = nullptr;
    EXPECT_FALSE(runBlocking(NetworkChecker::probeHost(QStringLiteral("127.0.0.1"), 1)));
    // Names under .invalid are reserved and do not resolve, so this covers failure before any
    // connection.
    EXPECT_FALSE(runBlocking(NetworkChecker::probeHost(QStringLiteral("host.invalid"), 80)));
}

} // namespace
} // namespace lingora::test
