// One table of store behaviours, run against both back ends: the data folder's SQLite file and a
// private PostgreSQL server. Two connections to one store stand for two replicas sharing it.
#include "private_postgres.h"

#include "store/analytics_store.h"
#include "store/device_store.h"
#include "store/login_store.h"
#include "store/server_accounts.h"
#include "store/stream_claims.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace lingora::server {
namespace {

// A fixed start in milliseconds, too large for 32 bits. Stores are handed the time as an argument
// where it matters, so tests move the clock by adding to this and need no sleeping.
constexpr qint64 kT0 = 1'800'000'000'000;

// The parameter names the back end. Each test starts on an empty store of its own: a fresh
// temporary folder for SQLite, a fresh database for PostgreSQL, whose server is started once and
// shared by the suite.
class StoreContractTest : public ::testing::TestWithParam<const char*> {
  protected:
    static void SetUpTestSuite() {}
    static void TearDownTestSuite() { postgres_.reset(); }

    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        if (isPostgres()) {
            // The first PostgreSQL test pays for the start. After a failed start the pointer is
            // cleared, so the next test tries again instead of using a server that is not running.
            if (!postgres_) {
                QString why;
                if (PrivatePostgres::binaryFolder(&why).isEmpty()) GTEST_SKIP() << why.toStdString();
                postgres_ = std::make_unique<test::PrivatePostgres>();
                if (!postgres_->start(&why)) {
                    postgres_.reset();
                    FAIL() << "cannot start a private PostgreSQL: " << why.toStdString();
                }
            }
            QString why;
            // The counter is static and outlives the fixture object, so names run contract_1,
            // contract_2 and so on, and no test sees rows left by another on the shared server.
            const QString name = QStringLiteral("contract_%1").arg(++databases_);
            ASSERT_TRUE(postgres_->createDatabase(name, &why)) << why.toStdString();
            store_ = postgres_->url(name);
        }
    }

    // Compared as QByteArray because == on two const char* would compare addresses, not text.
    bool isPostgres() const { return QByteArray(GetParam()) == "postgresql"; }

    // A connection to the test's store, as one replica holds it.
    std::unique_ptr<Database> connect() {
        // Returns a value, so a fatal ASSERT cannot be used here; a failed open is recorded and
        // null returned, which is why tests check the pointer before using it.
        QString why;
        auto db = Database::openStore(store_, dir_.path(), true, &why);
        EXPECT_TRUE(db) << why.toStdString();
        return db;
    }

    using PrivatePostgres = test::PrivatePostgres;
    static inline std::unique_ptr<test::PrivatePostgres> postgres_;
    static inline int databases_ = 0;
    QTemporaryDir dir_;
    QString store_; // empty: SQLite in dir_
};

TEST_P(StoreContractTest, MigrationsRunOnceAndConcurrentStartsAgree) {
    std::unique_ptr<Database> a, b;
    // Two replicas starting at the same moment: one migrates, the other finds it done.
    std::thread other([&] { b = connect(); });
    a = connect();
    // The join must come before b is read, since the other thread writes it.
    other.join();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->schemaVersion(), 2);
    EXPECT_EQ(b->schemaVersion(), 2);
    LoginStore(*a).create(QStringLiteral("install-1"), QStringLiteral("Desk"), kT0);
    // Both connections are closed first, so the row found below comes from the store itself and
    // not from anything an open connection holds.
    a.reset();
    b.reset();
    auto again = connect();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->schemaVersion(), 2);
    EXPECT_EQ(LoginStore(*again).allPending(kT0).size(), 1u) << "a restart keeps what was stored";
}

TEST_P(StoreContractTest, WhatOneReplicaWritesTheOtherReadsAtOnce) {
    auto a = connect(), b = connect();
    ASSERT_TRUE(a && b);
    LoginStore loginsA(*a), loginsB(*b);
    DeviceStore devicesA(*a), devicesB(*b);

    // A pending sign-in made on A, confirmed on B, handed out once whichever replica is asked.
    const QString token = loginsA.create(QStringLiteral("install-1"), QStringLiteral("Desk"), kT0);
    EXPECT_TRUE(loginsB.pending(token, kT0 + 1));
    EXPECT_EQ(loginsB.confirm(token, QStringLiteral("alice"), kT0 + 2).outcome, ConfirmOutcome::Confirmed);
    EXPECT_EQ(loginsA.confirm(token, QStringLiteral("mallory"), kT0 + 3).outcome,
              ConfirmOutcome::AlreadyUsed);
    EXPECT_EQ(loginsA.takeConfirmed(QStringLiteral("install-1")), QStringLiteral("alice"));
    // Taking the confirmed sign-in on A used it up, so B finds nothing left.
    EXPECT_EQ(loginsB.takeConfirmed(QStringLiteral("install-1")), std::nullopt);

    // Signed in on A; the heartbeat on B finds it; signed off on B, A's heartbeat is refused.
    SignInRequest r{QStringLiteral("alice"), QStringLiteral("install-1"),    QStringLiteral("dev"),
                    QStringLiteral("Desk"),  QStringLiteral("1.0"),          QStringLiteral("Debian"),
                    QStringLiteral("Alice"), QStringLiteral("a@example.org")};
    const SignedInDevice signedIn = devicesA.signIn(r, kT0 + 10);
    EXPECT_GE(signedIn.device.id, DeviceStore::kFirstDeviceId);
    const auto beat = devicesB.touch(QStringLiteral("alice"), QStringLiteral("install-1"), {}, {}, kT0 + 20);
    ASSERT_TRUE(beat);
    EXPECT_EQ(beat->device.id, signedIn.device.id);
    EXPECT_EQ(beat->device.lastTimeMs, kT0 + 20);
    EXPECT_EQ(beat->account.fullName, QStringLiteral("Alice"));
    EXPECT_EQ(devicesA.accountOf(QStringLiteral("install-1")), QStringLiteral("alice"));

    // The online-device limit counts the sign-ins of both replicas.
    for (int i = 2; i <= 4; ++i) {
        // Device 3 signs in on A, 2 and 4 on B. With install-1 that makes four, and install-1,
        // last active at kT0 + 20, is the oldest. The checks below need a limit under four;
        // raising it means a longer loop.
        r.localId = QStringLiteral("install-%1").arg(i);
        (i % 2 ? devicesA : devicesB).signIn(r, kT0 + 100 + i);
    }
    EXPECT_EQ(devicesA.online(QStringLiteral("alice")).size(), size_t(DeviceStore::kMaxOnlineDevices));
    EXPECT_FALSE(devicesB.isOnline(QStringLiteral("alice"), QStringLiteral("install-1")))
        << "the least recently active device makes room";

    EXPECT_EQ(devicesB.signOff(QStringLiteral("alice"), QStringLiteral("install-4")), 1);
    EXPECT_FALSE(devicesA.touch(QStringLiteral("alice"), QStringLiteral("install-4"), {}, {}, kT0 + 300));

    // Analytics and sign-in accounts, one replica to the other.
    AnalyticsStore(*a).record({QStringLiteral("{\"n\":1}"), QStringLiteral("G-1"), QStringLiteral("s"), kT0});
    const auto events = AnalyticsStore(*b).all();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].body, QStringLiteral("{\"n\":1}"));
}

TEST_P(StoreContractTest, OutsideTextIsStoredAsValueNeverAsSql) {
    auto db = connect();
    ASSERT_TRUE(db);
    LoginStore logins(*db);
    DeviceStore devices(*db);
    // A quote that would close an SQL literal, the placeholder marks ? and $1, escapes with
    // non-ASCII text, and an empty string, which must come back as empty.
    const QStringList hostile = {QStringLiteral("x'); DROP TABLE devices; --"), QStringLiteral("what? $1 ?"),
                                 QStringLiteral("名前 \\ \" '' %"), QStringLiteral("")};
    for (int i = 0; i < hostile.size(); ++i) {
        const QString& text = hostile[i];
        SCOPED_TRACE(text.toStdString());
        const QString token = logins.create(text, text, kT0);
        const auto pending = logins.pending(token, kT0);
        ASSERT_TRUE(pending);
        EXPECT_EQ(pending->localId, text);
        EXPECT_EQ(pending->deviceName, text);
        SignInRequest r{
            QStringLiteral("bob%1").arg(i), QStringLiteral("i-") + text, text, text, text, text, text, text};
        const SignedInDevice d = devices.signIn(r, kT0);
        EXPECT_EQ(d.device.deviceName, text);
        EXPECT_EQ(d.account.email, text);
    }
    EXPECT_EQ(logins.allPending(kT0).size(), size_t(hostile.size()));
}

TEST_P(StoreContractTest, AFailedTransactionLeavesNothingBehind) {
    auto db = connect();
    ASSERT_TRUE(db);
    {
        // Taken before the transaction, so it is released after it: locals are destroyed in
        // reverse order, and the uncommitted insert is rolled back while the lock is still held.
        auto lock = db->lock();
        Transaction tx(*db);
        db->prepare("INSERT INTO accounts(identifier, created_at) VALUES(?, ?)")
            .bind(1, QStringLiteral("carol"))
            .bind(2, kT0)
            .run();
        EXPECT_THROW(db->prepare("INSERT INTO no_such_table VALUES(1)").run(), StoreError);
    }
    // The connection is usable again, and carol was never stored.
    EXPECT_TRUE(DeviceStore(*db).online(QStringLiteral("carol")).empty());
    auto lock = db->lock();
    // Asks the table directly, because an account stored without devices would also have an empty
    // online list. Bound values count from 1, result columns from 0.
    auto row = db->prepare("SELECT COUNT(*) FROM accounts WHERE identifier = ?");
    row.bind(1, QStringLiteral("carol"));
    ASSERT_TRUE(row.next());
    EXPECT_EQ(row.int64(0), 0);
}

TEST_P(StoreContractTest, DeviceStreamsAreCountedAcrossReplicasUntilTheirLeaseEnds) {
    auto a = connect(), b = connect();
    ASSERT_TRUE(a && b);
    StreamClaims onA(*a, QStringLiteral("replica-a")), onB(*b, QStringLiteral("replica-b"));
    const QString device = QStringLiteral("device dev-1");
    constexpr int kLimit = 2;

    const auto fromA = onA.claim(device, kLimit, kT0);
    // A's claim and this one fill the limit of two, so the next claim must fail whichever replica
    // makes it.
    ASSERT_TRUE(fromA && onB.claim(device, kLimit, kT0));
    EXPECT_FALSE(onB.claim(device, kLimit, kT0)) << "the limit counts the other replica's stream";
    EXPECT_TRUE(onA.claim(QStringLiteral("device dev-2"), kLimit, kT0)) << "other devices are not held up";

    onA.release(*fromA);
    ASSERT_TRUE(onA.claim(device, kLimit, kT0 + 1)) << "a released place is free again";
    EXPECT_EQ(onB.count(device, kT0 + 1), 2);

    // A stops renewing (it crashed at t0+1): its stream counts until its lease has run out.
    const qint64 leaseEnd = kT0 + 1 + StreamClaims::kLeaseMs;
    // Renews B's stream alone; without it B's claim from kT0 would have run out as well.
    onB.renew(leaseEnd);
    EXPECT_EQ(onB.count(device, leaseEnd), 2);
    EXPECT_EQ(onB.count(device, leaseEnd + 1), 1);
    EXPECT_TRUE(onB.claim(device, kLimit, leaseEnd + 1));

    // A clean stop takes the replica's streams with it.
    onB.leave();
    // Counted by a replica that holds no claims. B's two streams were renewed or claimed within
    // the last two milliseconds, so leave() removed them, not the lease.
    EXPECT_EQ(StreamClaims(*a, QStringLiteral("replica-c")).count(device, leaseEnd + 2), 0);
}

// The values also become the test name suffixes, where googletest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Backends, StoreContractTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
} // namespace lingora::server
