// QR login end to end: payload, confirmation (web page or command line), one poll that signs in,
// and the device record with its 64-bit id.
#include "server_test_client.h"

#include "device.grpc.pb.h"

#include <QUrl>
#include <QUrlQuery>

namespace lingora::test {
namespace {

// Takes a sign-in from its QR payload to a device record against a running server, speaking gRPC
// for the device calls and HTTP or the command line for the confirmation. The payload is a link
// whose token names one pending sign-in; confirming it attaches an account, and the next poll with
// the same localId collects that account, which appleLogin then turns into a record. The helpers
// share the stub made in SetUp and check the gRPC status themselves, so the tests look at the
// codes inside the responses. The order request, confirm, poll matters, because a successful poll
// uses the confirmation up.
class ServerLoginTest : public ServerTest {
  protected:
    void SetUp() override {
        ServerTest::SetUp();
        stub = device::DeviceService::NewStub(channel);
    }

    std::string requestQr(const std::string& localId) {
        device::DeviceRequest request;
        request.set_localid(localId);
        request.set_devicename("test box");
        request.set_identifier("Abc123RandomString");
        device::LoginResponse response;
        EXPECT_TRUE(stub->scanLoginQrGen(callContext().get(), request, &response).ok());
        EXPECT_EQ(response.code(), 0);
        return response.data();
    }

    // Returns the whole response because its code carries the state: 0 while the sign-in waits,
    // 200 with the account in data once confirmed. Keep the response when more than one field is
    // needed, since a second poll no longer gets the 200.
    device::LoginResponse poll(const std::string& localId) {
        device::DeviceRequest request;
        request.set_localid(localId);
        device::LoginResponse response;
        EXPECT_TRUE(stub->isLogin(callContext().get(), request, &response).ok());
        return response;
    }

    // Sends the identifier as the deviceId too. Empty arguments go through unchanged, so the
    // refusal test can use this helper as well.
    device::DeviceResponse signIn(const std::string& identifier, const std::string& localId) {
        device::AppleLoginRequest request;
        request.set_identifier(identifier);
        request.set_localid(localId);
        request.set_deviceid(identifier);
        device::DeviceResponse response;
        EXPECT_TRUE(stub->appleLogin(callContext().get(), request, &response).ok());
        return response;
    }

    std::unique_ptr<device::DeviceService::Stub> stub;
};

TEST_F(ServerLoginTest, ConfirmedOnTheWebPageSignsInOnceWithA64BitId) {
    const std::string payload = requestQr("desk-1");
    const QUrl url(QString::fromStdString(payload));
    EXPECT_EQ(url.port(), server.httpPort());
    EXPECT_EQ(url.path(), "/login/confirm");
    EXPECT_EQ(poll("desk-1").code(), 0) << "not confirmed yet";

    // Opening the link only shows the page: the confirmation after it still succeeds, so the GET
    // has not spent the token.
    EXPECT_EQ(server.get(url.path() + "?" + url.query()).status, 200);
    ASSERT_TRUE(server.confirmLogin(QString::fromStdString(payload), "alice"));
    EXPECT_FALSE(server.confirmLogin(QString::fromStdString(payload), "mallory")) << "a token confirms once";

    // Polled between the confirmation and the right poll, to show that a foreign localId neither
    // sees the confirmation nor uses it up.
    EXPECT_EQ(poll("other-desk").code(), 0) << "another installation's poll sees nothing";
    const auto first = poll("desk-1");
    EXPECT_EQ(first.code(), 200);
    EXPECT_EQ(first.data(), "alice");
    EXPECT_NE(poll("desk-1").code(), 200) << "the confirmation is handed out exactly once";

    const auto record = signIn(first.data(), "desk-1");
    EXPECT_EQ(record.code(), 0);
    // 2^32 is 4294967296, so an id above it would be damaged by any 32-bit field on its way. The
    // shift is done in qint64 because shifting a 32-bit int by 32 is undefined.
    EXPECT_GT(record.id(), qint64(1) << 32);
    EXPECT_EQ(record.identifier(), "alice");
    EXPECT_EQ(signIn("alice", "desk-1").id(), record.id()) << "signing in again refreshes the same record";
}

TEST_F(ServerLoginTest, ConfirmCommandWorksWhileTheServerRuns) {
    const std::string payload = requestQr("desk-2");
    const auto confirmed =
        server.runCommand({"confirm", QString::fromStdString(payload), "--account", "bob"});
    EXPECT_EQ(confirmed.exitCode, 0) << confirmed.err.toStdString();
    EXPECT_TRUE(confirmed.out.contains("desk-2")) << confirmed.out.toStdString();
    EXPECT_EQ(poll("desk-2").data(), "bob");

    // The poll above has already collected the sign-in, yet its token is still remembered as
    // confirmed rather than reported as unknown.
    const auto again = server.runCommand({"confirm", QString::fromStdString(payload)});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_TRUE(again.err.contains("already been confirmed")) << again.err.toStdString();
    const auto unknown = server.runCommand({"confirm", "0123456789abcdef"});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_TRUE(unknown.err.contains("unknown login token")) << unknown.err.toStdString();
}

TEST_F(ServerLoginTest, OnlyTheQrLinkShowsItsSignInAndConfirmingNeedsTheAccountsPassword) {
    const std::string payload = requestQr("desk-3");
    // A second sign-in is kept pending so that the pages can be checked for showing somebody
    // else's token or device.
    const std::string other = requestQr("desk-5");
    const QString token = QUrlQuery(QUrl(QString::fromStdString(payload))).queryItemValue("token");
    const QString otherToken = QUrlQuery(QUrl(QString::fromStdString(other))).queryItemValue("token");
    const auto list = server.get("/login");
    EXPECT_EQ(list.status, 200);
    for (const QString& t : {token, otherToken})
        EXPECT_FALSE(list.body.contains(t.toUtf8())) << "no pending token is listed";
    EXPECT_FALSE(list.body.contains("desk-3"));

    const auto page = server.get("/login/confirm?token=" + token);
    EXPECT_EQ(page.status, 200);
    const QString html = QString::fromUtf8(page.body);
    for (const char* shown : {"test box", "desk-3", "请求时间", "确认登录", "name=\"password\""})
        EXPECT_TRUE(html.contains(QString::fromUtf8(shown))) << shown;
    EXPECT_FALSE(html.contains(otherToken) || html.contains("desk-5"))
        << "only the sign-in it was opened for";

    ASSERT_TRUE(server.addAccount("alice", "correct horse"));
    EXPECT_FALSE(server.addAccount("shorty", "1234")) << "too short a password";
    // The form body is put together by hand, so a space in the password is written as a plus:
    // "correct+horse" arrives as "correct horse".
    const auto attempt = [&](const QByteArray& account, const QByteArray& password) {
        return server
            .post("/login/confirm",
                  "token=" + token.toUtf8() + "&account=" + account + "&password=" + password,
                  "application/x-www-form-urlencoded")
            .status;
    };
    EXPECT_EQ(attempt("alice", "wrong+horse"), 401);
    EXPECT_EQ(attempt("mallory", "correct+horse"), 401) << "an account this server does not have";
    EXPECT_EQ(attempt("alice", ""), 401);
    EXPECT_EQ(poll("desk-3").code(), 0) << "still waiting";
    // The same token still works after three refused attempts; only success ends it, after which
    // its page answers 404.
    EXPECT_EQ(attempt("alice", "correct+horse"), 200);
    EXPECT_EQ(server.get("/login/confirm?token=" + token).status, 404);
    EXPECT_EQ(poll("desk-3").data(), "alice");
    EXPECT_EQ(poll("desk-5").code(), 0) << "the other sign-in is untouched";
}

TEST_F(ServerLoginTest, RequestsWithoutWhatTheyNeedAreRefused) {
    device::LoginResponse qr;
    // A refusal travels in the response's code and message while the gRPC call itself succeeds,
    // hence the ASSERT_TRUE on the status of an empty request.
    ASSERT_TRUE(stub->scanLoginQrGen(callContext().get(), {}, &qr).ok());
    EXPECT_EQ(qr.code(), 1);
    EXPECT_EQ(qr.message(), "localId is required");
    EXPECT_EQ(signIn("", "desk-4").code(), 1);
    EXPECT_EQ(signIn("alice", "").code(), 1);
    // A form without a token is a bad request (400); one with a token the server does not know is
    // not found (404).
    EXPECT_EQ(server.post("/login/confirm", "account=x", "application/x-www-form-urlencoded").status, 400);
    EXPECT_EQ(server.post("/login/confirm", "token=nope", "application/x-www-form-urlencoded").status, 404);
}

} // namespace
} // namespace lingora::test
