// Start-up announcement, certificate persistence, restart with state, clean stop, bad command lines.
#include "server_test_client.h"

#include "device.grpc.pb.h"
#include "hello.grpc.pb.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>

#include <future>

namespace lingora::test {
namespace {

using ServerLifecycleTest = ServerTest;

// Works out the fingerprint without the server's help: the base64 between the PEM marker lines is
// the DER certificate, and its SHA-256 is written as upper-case hex pairs joined by colons. The
// file must hold a single certificate, as the lines of several would run together.
QString fingerprintOfPemFile(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    QByteArray base64;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.startsWith("-----")) base64 += line.trimmed();
    }
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromBase64(base64), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex(':').toUpper());
}

// Opens a channel of its own from the given fixture, so it also works for a second server beside
// the one of the test class.
bool helloAnswers(const VoxiloServerFixture& server) {
    hello::HelloResponse response;
    return hello::HelloService::NewStub(serverChannel(server))
        ->SayHello(callContext().get(), {}, &response)
        .ok();
}

TEST_F(ServerLifecycleTest, AnnouncesEverySettingInOrder) {
    const QStringList names = {
        "LINGORA_TRUSTED_CERT",       "LINGORA_PINNED_FINGERPRINT", "LINGORA_RPC_ENDPOINTS",
        "LINGORA_RECOGNITION_LINES",  "LINGORA_REMOTE_CONFIG_URLS", "LINGORA_IP_SERVICES",
        "LINGORA_ANALYTICS_URL",      "LINGORA_NETWORK_PROBE_URL",  "LINGORA_GEOIP_URL",
        "LINGORA_REACH_URL_CN",       "LINGORA_REACH_URL_INTL",     "LINGORA_WEB_TRANSLATE_URL",
        "LINGORA_NETWORK_PROBE_HOST", "LINGORA_NETWORK_PROBE_PORT"};
    QStringList announced;
    // Cuts at the first '=', so a value that contains one does no harm.
    for (const QString& line : server.announcement())
        announced << line.section('=', 0, 0);
    // The fixture starts the server with --admin, whose token comes last.
    EXPECT_EQ(announced, names + QStringList{"VOXILO_ADMIN_TOKEN"});

    const QString cert = server.env("LINGORA_TRUSTED_CERT");
    EXPECT_TRUE(QFileInfo(cert).isAbsolute());
    EXPECT_TRUE(cert.startsWith(server.dataDir())) << "made in the data folder, never in the repository";
    EXPECT_EQ(server.env("LINGORA_PINNED_FINGERPRINT"), fingerprintOfPemFile(cert));
    // 32 digest bytes make 64 hex digits and 31 colons, 95 characters in all.
    EXPECT_EQ(server.env("LINGORA_PINNED_FINGERPRINT").size(), 95);
    EXPECT_TRUE(QRegularExpression("^127\\.0\\.0\\.1:\\d+$").match(server.rpcEndpoint()).hasMatch());
    // The five recognition lines differ only in their loopback address and share one stream port.
    const QString sp = QString::number(server.streamPort());
    EXPECT_EQ(server.env("LINGORA_RECOGNITION_LINES"),
              QStringList({"127.0.0.1:" + sp, "127.0.0.2:" + sp, "127.0.0.3:" + sp, "127.0.0.4:" + sp,
                           "127.0.0.5:" + sp})
                  .join(','));
    const QString hp = QString::number(server.httpPort());
    EXPECT_EQ(server.env("LINGORA_IP_SERVICES"),
              "http://127.0.0.1:" + hp + "/ip,http://127.0.0.1:" + hp + "/ip/lookup");
    EXPECT_EQ(server.env("LINGORA_NETWORK_PROBE_URL"), "http://127.0.0.1:" + hp + "/echo");
    EXPECT_EQ(server.env("LINGORA_NETWORK_PROBE_PORT"), hp) << "the connectivity probe reaches this server";
}

TEST_F(ServerLifecycleTest, RestartKeepsCertificatePortsAndAccounts) {
    // These are copied before the restart, as the fixture reports the new process afterwards.
    const QString fingerprint = server.env("LINGORA_PINNED_FINGERPRINT");
    const QString endpoint = server.rpcEndpoint();
    const quint16 httpPort = server.httpPort();
    device::AppleLoginRequest login;
    login.set_identifier("carol");
    login.set_localid("desk");
    device::DeviceResponse before;
    // The login sets up the account whose id must survive the restart.
    ASSERT_TRUE(
        device::DeviceService::NewStub(channel)->appleLogin(callContext().get(), login, &before).ok());

    ASSERT_TRUE(server.restart()) << server.lastError().toStdString();
    EXPECT_EQ(server.env("LINGORA_PINNED_FINGERPRINT"), fingerprint);
    EXPECT_EQ(server.rpcEndpoint(), endpoint);
    EXPECT_EQ(server.httpPort(), httpPort);
    device::DeviceRequest reg;
    reg.set_identifier("carol");
    reg.set_localid("desk");
    device::DeviceResponse after;
    // Needs a new channel, as the one in the test class was made for the process that has ended.
    ASSERT_TRUE(
        device::DeviceService::NewStub(serverChannel(server))->reg(callContext().get(), reg, &after).ok());
    EXPECT_EQ(after.code(), 0);
    // The same id shows that the account was found again and not created anew.
    EXPECT_EQ(after.id(), before.id());
}

TEST_F(ServerLifecycleTest, OperatorCertificateIsUsedAsGiven) {
    const QString certPath = server.env("LINGORA_TRUSTED_CERT");
    // The generated key lies beside its certificate, so both can be handed to another server.
    const QString keyPath = QFileInfo(certPath).dir().filePath("server.key");
    // Runs beside the first server and has its own data folder, where no key may appear when one
    // is supplied.
    VoxiloServerFixture second;
    ASSERT_TRUE(second.start({"--cert", certPath, "--key", keyPath})) << second.lastError().toStdString();
    EXPECT_EQ(second.env("LINGORA_TRUSTED_CERT"), certPath);
    EXPECT_EQ(second.env("LINGORA_PINNED_FINGERPRINT"), server.env("LINGORA_PINNED_FINGERPRINT"));
    EXPECT_FALSE(QFile::exists(QDir(second.dataDir()).filePath("server.key"))) << "no key of its own";
    EXPECT_TRUE(helloAnswers(second));
}

TEST_F(ServerLifecycleTest, SigtermStopsCleanlyEvenWithACallLeftOpen) {
    // The single count doubles as a signal: once the knob has vanished from the list, the call is
    // known to have reached the server.
    ASSERT_TRUE(
        server.setFault({{"method", "/hello.HelloService/SayHello"}, {"silent", true}, {"times", 1}}));
    auto open = std::async(std::launch::async, [this] {
        hello::HelloResponse response;
        // The 15 s deadline is well beyond the 4 s allowed for stopping, so within that bound the
        // call cannot have ended by its own timeout.
        return hello::HelloService::NewStub(channel)
            ->SayHello(callContext(15'000).get(), {}, &response)
            .error_code();
    });
    // The one-call knob is gone once the server holds the call.
    QElapsedTimer clock;
    clock.start();
    // Each pass asks the server for its knobs, for 5 s at most. Stopping earlier could hit a
    // server that has no open call yet.
    while (!server.faults().isEmpty() && clock.elapsed() < 5000) {
    }
    ASSERT_TRUE(server.faults().isEmpty());
    // Restarted so that only the stop is measured, not the wait before it.
    clock.restart();
    EXPECT_EQ(server.stop(), 0);
    EXPECT_LT(clock.elapsed(), 4000);
    EXPECT_NE(open.get(), grpc::StatusCode::OK) << "the open call ended with the server";
}

TEST(ServerCommandLineTest, BadArgumentsExitWithUsage) {
    // Each row holds one mistake: a port above 65535, a host that is no address, a certificate
    // without its key, an unknown command, a command without its argument and an unknown option.
    const QStringList cases[] = {
        {"--rpc-port", "70000"}, {"--host", "nonsense"}, {"--cert", "only.pem"}, {"frobnicate"}, {"confirm"},
        {"--no-such-option"}};
    VoxiloServerFixture server; // not started: only its command runner is used
    for (const QStringList& arguments : cases) {
        const auto result = server.runCommand(arguments);
        // 2 stands for a wrong command line; a well-formed command that fails exits with 1, as the
        // next test expects.
        EXPECT_EQ(result.exitCode, 2) << arguments.join(' ').toStdString();
        EXPECT_TRUE(result.err.contains("usage:")) << result.err.toStdString();
    }
}

TEST(ServerCommandLineTest, DataFolderDefaultsToTheXdgDataHome) {
    QTemporaryDir home;
    QProcess confirm;
    // Starts from the full system environment and replaces one variable, so the program still
    // finds whatever else it needs there.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", home.path());
    // Must be set before start(), as the process receives its environment at launch.
    confirm.setProcessEnvironment(env);
    confirm.start(VoxiloServerFixture::executable(), {"confirm", "sometoken"});
    ASSERT_TRUE(confirm.waitForFinished(10'000));
    EXPECT_EQ(confirm.exitCode(), 1);
    // The error message names the database, which is how the test learns which folder was chosen
    // when no data folder was given.
    EXPECT_TRUE(confirm.readAllStandardError().contains(
        QDir(home.path()).filePath("voxilo-server/voxilo.db").toUtf8()));
}

} // namespace
} // namespace lingora::test
