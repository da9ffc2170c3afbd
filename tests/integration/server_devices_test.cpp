// Devices of an account: the three-device limit, sign-off answers (401), logout by localId,
// the online list, and the update offer.
#include "server_test_client.h"

#include "device.grpc.pb.h"

#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>

namespace lingora::test {
namespace {

// The helpers check that the gRPC call itself succeeded and return what the server put in the
// body, so the tests can compare codes such as 0, 1 and 401 directly. They use EXPECT because
// ASSERT cannot be used in a function that returns a value.
class ServerDevicesTest : public ServerTest {
  protected:
    void SetUp() override {
        // The base class must run first, since the stub is built on the channel it sets up.
        ServerTest::SetUp();
        stub = device::DeviceService::NewStub(channel);
    }

    // The account goes into both identifier and deviceId. An empty account therefore stands for an
    // installation that is not signed in.
    device::DeviceRequest request(const std::string& localId, const std::string& account = "alice") {
        device::DeviceRequest r;
        r.set_localid(localId);
        r.set_identifier(account);
        r.set_deviceid(account);
        r.set_appversion("0.1.0:1");
        return r;
    }

    // Returns the id of the device record, which reg must later answer with for the same device.
    // The device name is built from localId, so "A" is listed as "PC A".
    qint64 signIn(const std::string& localId, const std::string& account = "alice") {
        device::AppleLoginRequest r;
        r.set_identifier(account);
        r.set_localid(localId);
        r.set_deviceid(account);
        r.set_devicename("PC " + localId);
        r.set_appversion("0.1.0:1");
        r.set_sysversion("windows:23H2");
        device::DeviceResponse response;
        EXPECT_TRUE(stub->appleLogin(callContext().get(), r, &response).ok());
        EXPECT_EQ(response.code(), 0);
        return response.id();
    }

    // Besides answering 0 or 401, this call counts as activity of the device and so changes which
    // one a fourth login signs off.
    int timer(const std::string& localId, const std::string& account = "alice") {
        device::EmptyResponse response;
        EXPECT_TRUE(stub->timer(callContext().get(), request(localId, account), &response).ok());
        return response.code();
    }

    int reg(const std::string& localId, const std::string& account = "alice") {
        device::DeviceResponse response;
        EXPECT_TRUE(stub->reg(callContext().get(), request(localId, account), &response).ok());
        return response.code();
    }

    // Sorted, so that the tests can compare whole lists without depending on the order in which
    // the server returns the devices.
    std::vector<std::string> online(const std::string& localId) {
        device::OnlineResponse response;
        EXPECT_TRUE(stub->onlineDevices(callContext().get(), request(localId), &response).ok());
        std::vector<std::string> ids;
        for (const auto& d : response.devices())
            ids.push_back(d.localid());
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    // Here localId names the device to sign off, which need not be the one that asks. The answer
    // is 0 when a device was signed off and 1 when none matched.
    int logout(const std::string& localId, const std::string& account = "alice") {
        device::EmptyResponse response;
        EXPECT_TRUE(stub->logout(callContext().get(), request(localId, account), &response).ok());
        return response.code();
    }

    std::unique_ptr<device::DeviceService::Stub> stub;
};

// After the timer call the order from least to most recent is B, C, A, so D's login pushes out B.
// Later A's timer and C's reg are both newer than D's last call, so D goes when B signs in again.
// Were reg not counted as activity, C would go instead, having signed in before D.
TEST_F(ServerDevicesTest, FourthLoginSignsOffTheLeastRecentlyActiveDevice) {
    signIn("A");
    signIn("B");
    signIn("C");
    EXPECT_EQ(timer("A"), 0); // A is now more recent than B
    signIn("D");
    EXPECT_EQ(online("D"), (std::vector<std::string>{"A", "C", "D"}));
    // Neither call brings a signed-off device back; both keep answering 401 until it signs in
    // again, as B does at the end.
    EXPECT_EQ(timer("B"), 401);
    EXPECT_EQ(reg("B"), 401);
    EXPECT_EQ(timer("A"), 0);
    EXPECT_EQ(reg("C"), 0);
    signIn("E", "bob"); // another account's devices do not count
    EXPECT_EQ(online("A").size(), 3u);
    signIn("B"); // B is back; D, the least active since, goes
    EXPECT_EQ(online("B"), (std::vector<std::string>{"A", "B", "C"}));
}

// The steps build on each other: C must be gone before the second logout can answer 1, and A must
// survive bob's attempt for the logout without an account to find it.
TEST_F(ServerDevicesTest, LogoutByLocalIdSignsThatDeviceOff) {
    signIn("A");
    signIn("C");
    EXPECT_EQ(logout("C"), 0) << "A takes C offline";
    EXPECT_EQ(timer("C"), 401);
    EXPECT_EQ(online("A"), std::vector<std::string>{"A"});
    EXPECT_EQ(logout("C"), 1) << "nothing left to sign off";
    EXPECT_EQ(logout("A", "bob"), 1) << "another account cannot sign A off";
    EXPECT_EQ(logout("A", ""), 0) << "without an account (deletion) the installation is signed off";
    device::OnlineResponse response;
    // Called on the stub directly because online() returns only the ids, and here the code
    // matters.
    ASSERT_TRUE(stub->onlineDevices(callContext().get(), request("A"), &response).ok());
    EXPECT_EQ(response.code(), 401);
}

TEST_F(ServerDevicesTest, OnlineDevicesDescribeEachDeviceAndRegKeepsTheRecordId) {
    const qint64 id = signIn("A");
    device::OnlineResponse response;
    ASSERT_TRUE(stub->onlineDevices(callContext().get(), request("A"), &response).ok());
    ASSERT_EQ(response.devices_size(), 1);
    const auto& d = response.devices(0);
    EXPECT_EQ(d.devicename(), "PC A");
    EXPECT_EQ(d.sysversion(), "windows:23H2");
    EXPECT_EQ(d.deviceid(), "alice");
    // fromString gives an invalid date when the text does not fit the pattern, so this checks the
    // format without knowing the time.
    EXPECT_TRUE(QDateTime::fromString(QString::fromStdString(d.lasttime()), "yyyy-MM-dd HH:mm:ss").isValid())
        << d.lasttime();

    device::DeviceResponse registered;
    ASSERT_TRUE(stub->reg(callContext().get(), request("A"), &registered).ok());
    EXPECT_EQ(registered.id(), id);
    // Three cases of reg are told apart: a signed-in device gets its old record id, an
    // installation without an account gets code 0 with id 0, and one that names an account without
    // having signed in gets 401.
    ASSERT_TRUE(stub->reg(callContext().get(), request("fresh", ""), &registered).ok());
    EXPECT_EQ(registered.code(), 0) << "an installation that is not signed in registers anonymously";
    EXPECT_EQ(registered.id(), 0);
    EXPECT_EQ(reg("never-signed-in"), 401);
}

// Device A has not signed in here, so the update check needs no sign-in. No offer means code 0
// with an empty version.
TEST_F(ServerDevicesTest, NoUpdateIsOfferedWithoutConfiguration) {
    device::UpdateResponse response;
    ASSERT_TRUE(stub->checkUpdate(callContext().get(), request("A"), &response).ok());
    EXPECT_EQ(response.code(), 0);
    EXPECT_EQ(response.version(), "");
}

// A plain TEST instead of the fixture, because the server has to be started with a configuration
// file that must exist beforehand. The directory is declared before the server, so it is removed
// only after the server object is destroyed.
TEST(ServerUpdateTest, OfferComesFromTheConfigurationWhenNewer) {
    QTemporaryDir dir;
    const QString config = QDir(dir.path()).filePath("config.json");
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(QJsonObject{{"updates", QJsonObject{{"version", "1.4.0:12"},
                                                                 {"url", "http://127.0.0.1/download"},
                                                                 {"title", "Lingora 1.4"},
                                                                 {"description", "Faster lines"},
                                                                 {"force", 1}}}})
                   .toJson());
    // Closing flushes the buffered text to disk, so the server reads the complete file when it
    // starts.
    file.close();
    VoxiloServerFixture server;
    ASSERT_TRUE(server.start({"--config", config})) << server.lastError().toStdString();
    auto stub = device::DeviceService::NewStub(serverChannel(server));
    // The offer is 1.4.0:12. The version counts before the build number, so 1.3.9:50 is older
    // despite its higher build, and 1.4.0:11 is older by its build alone. An equal or newer
    // version gets no offer, nor does 1.4.0 without a build, while an empty version gets one.
    const std::pair<const char*, int> cases[] = {{"1.3.9:50", 200}, {"1.4.0:11", 200}, {"1.4.0:12", 0},
                                                 {"1.4.0", 0},      {"2.0.0:1", 0},    {"", 200}};
    for (const auto& [installed, code] : cases) {
        device::DeviceRequest request;
        request.set_appversion(installed);
        device::UpdateResponse response;
        ASSERT_TRUE(stub->checkUpdate(callContext().get(), request, &response).ok());
        EXPECT_EQ(response.code(), code) << installed;
        EXPECT_EQ(response.version(), code == 200 ? "1.4.0:12" : "") << installed;
        if (code == 200) {
            EXPECT_EQ(response.url(), "http://127.0.0.1/download");
            EXPECT_EQ(response.title(), "Lingora 1.4");
            EXPECT_EQ(response.description(), "Faster lines");
            EXPECT_EQ(response.force(), 1);
        }
    }
}

} // namespace
} // namespace lingora::test
