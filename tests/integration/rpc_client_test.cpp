// The client's request/response side against a real voxilo-server on loopback (TLS, gRPC, HTTP).
#include "test_support.h"
#include "voxilo_server_fixture.h"

#include "app_global.h"
#include "events.h"
#include "firebase_util.h"
#include "grpc_client.h"
#include "login_util.h"
#include "settings.h"
#include "storage.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QTcpServer>

using namespace lingora;
using lingora::test::awaitReal;
using lingora::test::VoxiloServerFixture;
using lingora::test::waitUntil;

namespace {

// Qt's message handler is a plain function pointer with no argument for context, so
// captureMessages can only reach its list through a file-level variable. It outlives a single
// test, which is why the test that reads it clears it first.
QStringList capturedLog;
void captureMessages(QtMsgType, const QMessageLogContext&, const QString& text) {
    capturedLog << text;
}

} // namespace

// GoogleTest builds a new fixture object for each test, so the server member, its faults and its
// analytics events start afresh each time.
class RpcClientTest : public lingora::test::RuntimeTest {
  protected:
    // A failed ASSERT returns from SetUp before startClient runs, and GoogleTest then skips the
    // test body but still calls TearDown.
    void SetUp() override {
        RuntimeTest::SetUp();
        ASSERT_TRUE(server.start()) << server.lastError().toStdString();
        startClient();
    }
    // Runs after a failed ASSERT too, so a test that installs captureMessages need not restore the
    // handler itself. Passing nullptr brings back Qt's default handler. The client's runtime is
    // reset while the server is still up, and the base class is torn down last, in the reverse
    // order of SetUp.
    void TearDown() override {
        qInstallMessageHandler(nullptr);
        Runtime::reset();
        server.stop();
        RuntimeTest::TearDown();
    }
    // A client process as start-up leaves it: real time, network analytics, identity filled in.
    void startClient() {
        Runtime::reset();
        Runtime::setClock(std::make_unique<RealClock>());
        auto n = std::make_unique<lingora::test::RecordingNotices>();
        // The raw pointer has to be taken before the move, which leaves n null. Runtime owns the
        // recorder from then on, so notices may be used only while Runtime still holds it.
        notices = n.get();
        Runtime::setNotices(std::move(n));
        Runtime::setSecureStore(std::make_unique<lingora::test::FakeSecureStore>());
        Runtime::setAnalytics(std::make_unique<FirebaseUtil>());
        AppGlobal& g = Settings::global();
        g.storedAccountRead(Settings::storage().getLocalID(), std::nullopt, std::nullopt);
        g.appVersionRead(QStringLiteral("0.1.0:1"));
        g.platformDescribed(QStringLiteral("linux:test"), QStringLiteral("未知"));
        g.storedDeviceIdRead(QStringLiteral(""));
    }
    // Waits for the first channel selection to end, so that a test's own call does not run into
    // it. EXPECT is used because ASSERT needs a function returning void; after a time-out the test
    // goes on with the client as it is.
    GrpcClient& client() {
        auto& c = GrpcClient::instance();
        EXPECT_TRUE(waitUntil([&] { return c.initialChannelDone(); }));
        return c;
    }
    VoxiloServerFixture server;
};

TEST_F(RpcClientTest, CatalogueCallsReachTheServer) {
    auto lines = awaitReal(client().sttList());
    ASSERT_FALSE(lines->error) << lines->errorText().toStdString();
    EXPECT_GE(lines->value->list_size(), 5);
    auto targets = awaitReal(client().languageList(1));
    ASSERT_FALSE(targets->error) << targets->errorText().toStdString();
    EXPECT_GT(targets->value->languages_size(), 0);
    auto engines = awaitReal(client().engineList());
    // Both halves are needed: value may be null after a failed call, and the translation below
    // reads engines(0), which must exist.
    ASSERT_TRUE(engines->value && engines->value->engines_size() > 0);
    auto translated = awaitReal(client().otherTranslation(
        "hello", QString::fromStdString(engines->value->engines(0).id()), 1, "en-US", "zh-CN"));
    ASSERT_FALSE(translated->error) << translated->errorText().toStdString();
    EXPECT_EQ(translated->value->code(), 0);
    EXPECT_FALSE(translated->value->text().empty());
}

// Follows the sign-in through its states: the server issues a QR payload, polling answers
// something other than 200 until that payload is confirmed, and then answers 200 with the account
// identifier as data. loginSet turns the identifier into a device record and fills storage and the
// global state, which the later checks compare with that record.
TEST_F(RpcClientTest, QrLoginEndToEnd) {
    int deviceUpdates = 0;
    auto sub = Runtime::bus().on<DeviceUpdateEvent>([&](const auto&) { ++deviceUpdates; });
    auto qr = awaitReal(client().scanLoginQrGen());
    ASSERT_FALSE(qr->error) << qr->errorText().toStdString();
    ASSERT_EQ(qr->value->code(), 0);
    const QString payload = QString::fromStdString(qr->value->data());
    auto waiting = awaitReal(client().isLogin());
    EXPECT_NE(waiting->value->code(), 200);

    ASSERT_TRUE(server.confirmLogin(payload, "alice"));
    auto confirmed = awaitReal(client().isLogin());
    ASSERT_EQ(confirmed->value->code(), 200);
    const QString identifier = QString::fromStdString(confirmed->value->data());
    auto record = awaitReal(LoginUtil::loginSet(identifier));
    ASSERT_TRUE(record->value && *record->value);
    // The id must exceed 4294967296, more than 32 bits can hold, so an id cut to 32 bits on its
    // way through the client would fail here.
    EXPECT_GT((*record->value)->id(), (qint64(1) << 32));
    EXPECT_EQ(*Settings::storage().getIdentifier(), identifier);
    EXPECT_EQ(*awaitReal(Settings::storage().getDeviceId())->value, identifier);
    ASSERT_TRUE(Settings::global().deviceInfo());
    EXPECT_EQ(Settings::global().deviceInfo()->id(), (*record->value)->id());
    EXPECT_EQ(*Settings::global().clientId(), QString::number((*record->value)->id()));
    EXPECT_TRUE(waitUntil([&] { return deviceUpdates == 1; }));

    // The sign-in call is always recorded, and the event reaches the collector with the identity.
    EXPECT_TRUE(waitUntil([&] {
        // QJsonArray::at gives an undefined value when the index is out of range, and toObject
        // turns that into an empty object. An entry without events therefore just does not match.
        for (const auto& e : server.analyticsEvents())
            if (e.toObject().value("events").toArray().at(0).toObject().value("name") == "grpc_call")
                return true;
        return false;
    }));

    auto online = awaitReal(client().onlineDevices());
    ASSERT_FALSE(online->error);
    EXPECT_EQ(online->value->devices_size(), 1);
    // Cleaning the account removes the stored identifier but must leave the local id, which names
    // the installation and not the account.
    awaitReal(LoginUtil::cleanAccount());
    EXPECT_FALSE(Settings::storage().getIdentifier());
    EXPECT_TRUE(Settings::global().localId().has_value());
}

TEST_F(RpcClientTest, UnavailableStatusToastsOncePerAttemptAfter200ms) {
    // The fault carries no "times" limit, unlike the one in the time-out test, because three
    // attempts in a row have to fail for three toasts.
    ASSERT_TRUE(
        server.setFault({{"method", "/language.LanguageService/list"}, {"status", 14}, {"message", "down"}}));
    auto out = awaitReal(client().languageList(0));
    ASSERT_TRUE(out->error);
    EXPECT_EQ(out->errorText(), "gRPC Error: 14, down");
    // The call can end before the toast of its last attempt is shown, so the count is polled. With
    // failures at 0 and 1000 ms the toasts come at 200 and 1200 ms, still 1000 ms apart.
    ASSERT_TRUE(waitUntil([&] { return notices->entries.size() == 3; }));
    for (const auto& e : notices->entries)
        EXPECT_EQ(e.text, "网络异常,请检查网络.");
    // Attempts are a second apart; each toast comes 200 ms after its failure.
    EXPECT_GE(notices->entries[1].atMs - notices->entries[0].atMs, 1000);
    EXPECT_TRUE(client().hasChannel()); // the server answered: the channel stays
}

TEST_F(RpcClientTest, TimeOutClearsTheChannelAndTheNextCallSelectsAgain) {
    // One silent answer is enough to make the call time out. The longer wait of 15,000 ms leaves
    // room for the client's own time limit to pass first.
    ASSERT_TRUE(
        server.setFault({{"method", "/translation.TranslationService/To"}, {"silent", true}, {"times", 1}}));
    auto out = awaitReal(client().otherTranslation("hello", "voxilo-test", 1, "en-US", "zh-CN"), 15'000);
    ASSERT_TRUE(out->done);
    EXPECT_EQ(out->errorText(), "Request timed out");
    EXPECT_FALSE(client().hasChannel());
    auto again = awaitReal(client().sttList());
    ASSERT_FALSE(again->error) << again->errorText().toStdString();
    EXPECT_TRUE(client().hasChannel());
}

TEST_F(RpcClientTest, NoReachableEndpointExhaustsTheAttempts) {
    QTcpServer closed;
    // Listening without a port number lets the system pick a free one, which is then released to
    // get an address that refuses connections.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close(); // nothing listens there now
    // The endpoint list is replaced before this test first calls client(), so the selection it
    // waits for already sees the dead address.
    Settings::global().rpcEndpointsRefreshed({QStringLiteral("127.0.0.1:%1").arg(port)});
    auto out = awaitReal(client().sayHello());
    ASSERT_TRUE(out->done);
    EXPECT_EQ(out->errorText(), "Maximum retries reached when creating gRPC channel.");
}

TEST_F(RpcClientTest, ServerWithAnotherFingerprintIsRefused) {
    // Trust nothing that validates, and pin a fingerprint that is not the server's.
    const QString wrongPin = QString(server.env("LINGORA_PINNED_FINGERPRINT"))
                                 .replace(QLatin1Char('0'), QLatin1Char('1'))
                                 .replace(QLatin1Char('A'), QLatin1Char('B'));
    QFile other(home.filePath("other.pem"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    // The file has the PEM markers but no certificate between them, so it supplies no root that
    // could validate the server.
    other.write("-----BEGIN CERTIFICATE-----\nnot one\n-----END CERTIFICATE-----\n");
    other.close();
    qputenv("LINGORA_TRUSTED_CERT", other.fileName().toUtf8());
    // The altered pin keeps its length and form: a part such as A0:3F becomes B1:3F. Both
    // variables are set before this test first calls client().
    qputenv("LINGORA_PINNED_FINGERPRINT", wrongPin.toUtf8());
    capturedLog.clear();
    // A category that is switched off never reaches the message handler, so the warnings have to
    // be enabled before the call. The rule after the call silences them again.
    QLoggingCategory::setFilterRules("lingora.rpc.warning=true");
    qInstallMessageHandler(captureMessages);
    auto out = awaitReal(client().sayHello());
    QLoggingCategory::setFilterRules("lingora.*=false");
    ASSERT_TRUE(out->done);
    EXPECT_EQ(out->errorText(), "Maximum retries reached when creating gRPC channel.");
    // The error text is the same as for an endpoint nobody listens on, so only the log shows that
    // the certificate was the reason.
    EXPECT_TRUE(std::any_of(capturedLog.begin(), capturedLog.end(), [](const QString& l) {
        return l.contains("Certificate mismatch detected! Possible MITM.");
    }));
}
