// What a web page the user opens, or anyone who reaches the HTTP port, can make the server do: the
// admin routes are off unless asked for and then need the token; requests must name one of the
// server's own hosts (DNS rebinding) and must not be cross-site posts; listening beyond loopback is
// said out loud.
#include "server_test_client.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>

namespace lingora::test {
namespace {

// One request on its own connection, written byte for byte; the response status, 0 when none came.
int rawStatus(quint16 port, const QByteArray& request) {
    // Each call opens a connection of its own, so no request can be affected by the one before it.
    // The request goes out exactly as given, which lets a case leave out Host or send a header
    // that a well-behaved client would not.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000)) return 0;
    socket.write(request);
    QByteArray in;
    // Only the status line is needed, so reading stops at the first CRLF. The wait returns false
    // when the peer closes or 10 s pass without data, which ends the loop with whatever has
    // arrived.
    while (!in.contains("\r\n") && socket.waitForReadyRead(10'000))
        in += socket.readAll();
    // "HTTP/1." with the minor digit and a space is nine characters, so "HTTP/1.1 404 Not Found"
    // gives "404". A reply cut short or not in this form gives 0, which no case expects.
    return in.startsWith("HTTP/1.") ? in.mid(9, 3).toInt() : 0;
}

// Every entry in headers must end with its own CRLF, because the parts are simply joined. Host is
// not added here: the caller supplies it, as it is often the thing under test. Content-Length
// follows the body, so "data=x" is announced as 6 and an empty body as 0.
QByteArray request(const QByteArray& method, const QByteArray& path, const QByteArray& headers,
                   const QByteArray& body = {}) {
    return method + " " + path + " HTTP/1.1\r\n" + headers +
           "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

TEST(ServerAdminTest, AdminRoutesAreOffUnlessAskedFor) {
    VoxiloServerFixture server;
    server.setAdmin(false);
    ASSERT_TRUE(server.start()) << server.lastError().toStdString();
    for (const char* path : {"/admin/faults", "/admin/analytics", "/admin/stream-stats"})
        EXPECT_EQ(server.get(path).status, 404) << path;
    // The switched-off routes are expected to answer 404 to posts as well, not the 401 that would
    // ask for a token.
    EXPECT_EQ(server.post("/admin/reset", "{}").status, 404);
    EXPECT_EQ(server.post("/admin/fault", R"({"method":"/hello.HelloService/SayHello","status":14})").status,
              404);
    EXPECT_FALSE(QFileInfo::exists(QDir(server.dataDir()).filePath("admin-token")));
    EXPECT_FALSE(server.announcement().join('\n').contains("VOXILO_ADMIN_TOKEN"));
}

TEST(ServerAdminTest, AdminRoutesNeedTheTokenPrintedAtStart) {
    VoxiloServerFixture server;
    ASSERT_TRUE(server.start()) << server.lastError().toStdString();
    const QByteArray token = server.adminToken();
    ASSERT_GE(token.size(), 32);
    EXPECT_TRUE(server.announcement().contains("VOXILO_ADMIN_TOKEN=" + QString::fromLatin1(token)));
    const QFileInfo file(QDir(server.dataDir()).filePath("admin-token"));
    EXPECT_TRUE(file.permissions().testFlag(QFile::ReadOwner));
    // In Qt's permission flags 0x0070 is the group's and 0x0007 everyone else's, so the mask
    // 0x0077 must find no bit set.
    EXPECT_EQ(int(file.permissions() & QFile::Permissions(0x0077)), 0) << "readable by its owner only";

    // Host and content type are valid in all these requests, so a 401 can only be about the token
    // and not about the checks that answer 421 or 415.
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(server.httpPort()) + "\r\n";
    const QByteArray json = "Content-Type: application/json\r\n";
    const QByteArray fault = R"({"method":"/hello.HelloService/SayHello","status":14})";
    // Four ways to lack the token: no header, a wrong value, the right value without the Bearer
    // scheme, and the right value one character short. The last would pass if only a prefix were
    // compared.
    for (const QByteArray& authorization :
         {QByteArray(), QByteArray("Authorization: Bearer wrong\r\n"), "Authorization: " + token + "\r\n",
          "Authorization: Bearer " + token.left(token.size() - 1) + "\r\n"}) {
        SCOPED_TRACE(authorization.toStdString());
        for (const QByteArray& path : {"/admin/faults", "/admin/analytics", "/admin/stream-stats"})
            EXPECT_EQ(rawStatus(server.httpPort(), request("GET", path, host + authorization)), 401)
                << path.data();
        EXPECT_EQ(
            rawStatus(server.httpPort(), request("POST", "/admin/fault", host + json + authorization, fault)),
            401);
        EXPECT_EQ(
            rawStatus(server.httpPort(), request("POST", "/admin/reset", host + json + authorization, "{}")),
            401);
    }
    // Checked before the accepted post below, so that the single fault counted at the end must
    // come from that post.
    EXPECT_TRUE(server.faults().isEmpty()) << "no refused knob was set";
    const QByteArray bearer = "Authorization: Bearer " + token + "\r\n";
    EXPECT_EQ(rawStatus(server.httpPort(), request("POST", "/admin/fault", host + json + bearer, fault)),
              200);
    EXPECT_EQ(server.faults().size(), 1);
}

TEST(ServerOriginTest, ForeignHostsAndCrossSitePostsAreRefused) {
    VoxiloServerFixture server;
    ASSERT_TRUE(server.start()) << server.lastError().toStdString();
    const quint16 port = server.httpPort();
    const QByteArray ours = "127.0.0.1:" + QByteArray::number(port);
    // The admin cases carry the valid token, so their refusals come from the host, origin or
    // content type check and not from a missing token.
    const QByteArray bearer = "Authorization: Bearer " + server.adminToken() + "\r\n";
    const QByteArray fault = R"({"method":"/hello.HelloService/SayHello","status":14})";
    const QByteArray event = R"({"events":[{"name":"e"}]})";
    const QByteArray form = "data=x";
    struct Case {
        const char* what;
        QByteArray request;
        int status;
    };
    const auto host = [](const QByteArray& h) { return "Host: " + h + "\r\n"; };
    const QByteArray json = "Content-Type: application/json\r\n";
    // A browser may send this type across sites without a preflight request, so the type alone
    // cannot tell a foreign form. Those cases therefore rest on Origin and Sec-Fetch-Site.
    const QByteArray formType = "Content-Type: application/x-www-form-urlencoded\r\n";
    // 421 stands for a Host that is not ours, 415 for a JSON route given another content type, and
    // 403 for a post marked as coming from elsewhere. The neighbouring port is port - 1, or 2 when
    // the port is 1, so it is never 0. The request without Host is HTTP/1.0 because HTTP/1.1
    // requires that header. Same-site is still refused, since a site ignores ports and a page on
    // another local port would count as one. Posts with neither browser header pass, which keeps
    // non-browser clients working.
    const Case cases[] = {
        {"our address", request("GET", "/echo", host(ours)), 200},
        {"localhost", request("GET", "/echo", host("localhost:" + QByteArray::number(port))), 200},
        {"no port", request("GET", "/rpc_endpoint.json", host("127.0.0.1")), 200},
        {"rebinding name",
         request("GET", "/rpc_endpoint.json", host("evil.example:" + QByteArray::number(port))), 421},
        {"rebinding name, admin", request("GET", "/admin/faults", host("evil.example") + bearer), 421},
        {"another port",
         request("GET", "/echo", host("127.0.0.1:" + QByteArray::number(port == 1 ? 2 : port - 1))), 421},
        {"no Host", "GET /echo HTTP/1.0\r\n\r\n", 421},
        {"admin JSON as text/plain",
         request("POST", "/admin/fault", host(ours) + bearer + "Content-Type: text/plain\r\n", fault), 415},
        {"admin JSON as a form",
         request("POST", "/admin/fault",
                 host(ours) + bearer + "Content-Type: multipart/form-data; boundary=x\r\n", fault),
         415},
        {"admin from another origin",
         request("POST", "/admin/fault", host(ours) + bearer + json + "Origin: http://evil.example\r\n",
                 fault),
         403},
        {"analytics as text/plain",
         request("POST", "/mp/collect", host(ours) + "Content-Type: text/plain\r\n", event), 415},
        {"analytics cross-site",
         request("POST", "/mp/collect", host(ours) + json + "Sec-Fetch-Site: cross-site\r\n", event), 403},
        {"analytics same-site (another port)",
         request("POST", "/mp/collect", host(ours) + json + "Sec-Fetch-Site: same-site\r\n", event), 403},
        {"probe form, no browser marks", request("POST", "/echo", host(ours) + formType, form), 200},
        {"probe form from our own origin",
         request("POST", "/echo",
                 host(ours) + formType + "Origin: http://" + ours + "\r\nSec-Fetch-Site: same-origin\r\n",
                 form),
         200},
        {"probe form from another origin",
         request("POST", "/echo", host(ours) + formType + "Origin: http://localhost:1\r\n", form), 403},
        {"sign-in form from an opaque origin",
         request("POST", "/login/confirm", host(ours) + formType + "Origin: null\r\n",
                 "token=x&account=demo"),
         403},
        {"translation form cross-site",
         request("POST", "/translate_a/single", host(ours) + formType + "Sec-Fetch-Site: cross-site\r\n",
                 "q=hi&tl=es"),
         403},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rawStatus(port, c.request), c.status) << c.what;
    EXPECT_TRUE(server.faults().isEmpty()) << "no refused knob was set";
    EXPECT_TRUE(server.analyticsEvents().isEmpty()) << "no refused event was stored";
}

// What the server says on its standard error before it is ready, started with these arguments.
QString startupWarnings(const QStringList& arguments) {
    // Declared before the process so that it is destroyed after it: the data folder outlives the
    // server that uses it.
    QTemporaryDir data;
    QProcess server;
    server.start(VoxiloServerFixture::executable(),
                 QStringList{"--data", data.path(), "--rpc-port", "0", "--http-port", "0", "--stream-port",
                             "0", "--recognizer", "script", "--engines", "voxilo-test"} +
                     arguments);
    QByteArray out, err;
    QDeadlineTimer deadline(20'000);
    // The marker is searched for in all output so far, as one read may end in the middle of it. An
    // early exit or the 20 s deadline also ends the loop, and the check below then fails with the
    // collected errors.
    while (!out.contains("VOXILO_READY") && server.state() != QProcess::NotRunning &&
           !deadline.hasExpired()) {
        server.waitForReadyRead(200);
        out += server.readAllStandardOutput();
        err += server.readAllStandardError();
    }
    EXPECT_TRUE(out.contains("VOXILO_READY")) << err.toStdString();
    server.terminate();
    server.waitForFinished(5000);
    // Reading once more after the exit keeps a warning that was still in the pipe when the ready
    // marker was seen.
    return QString::fromUtf8(err + server.readAllStandardError());
}

TEST(ServerExposureTest, ListeningBeyondLoopbackWarnsWhatIsReachable) {
    // The --admin switch is needed here because the warning is also expected to name the admin
    // routes.
    const QString everywhere = startupWarnings({"--host", "0.0.0.0", "--admin"});
    for (const char* said : {"warning", "0.0.0.0", "every network interface", "gRPC port", "HTTP port",
                             "speech recognition", "translation", "sign-in", "admin routes"})
        EXPECT_TRUE(everywhere.contains(QLatin1String(said))) << said << "\n" << everywhere.toStdString();
    const QString loopback = startupWarnings({"--host", "127.0.0.1"});
    EXPECT_FALSE(loopback.contains("warning")) << loopback.toStdString();
}

} // namespace
} // namespace lingora::test
