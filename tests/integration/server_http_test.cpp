// The plain HTTP endpoints: remote configuration, public IP, probe, geo lookup and analytics.
#include "server_test_client.h"

#include "stt.grpc.pb.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

namespace lingora::test {
namespace {

using ServerHttpTest = ServerTest;

// A body that is not JSON gives a null document, whose array() and object() are empty, so the
// comparisons fail without a crash.
QJsonDocument json(const VoxiloServerFixture::HttpReply& reply) {
    return QJsonDocument::fromJson(reply.body);
}

TEST_F(ServerHttpTest, EveryPrintedUrlAnswers) {
    for (const QString& url : server.env("LINGORA_REMOTE_CONFIG_URLS").split(',')) {
        // Only the path of the printed URL is used, as the fixture supplies the host; the added
        // query must not change the answer.
        const auto reply = server.get(QUrl(url).path() + "?t=1715000000000");
        EXPECT_EQ(reply.status, 200) << url.toStdString();
        EXPECT_EQ(json(reply).array(), QJsonArray{server.rpcEndpoint()}) << url.toStdString();
    }
    EXPECT_EQ(json(server.get("/ip")).object().value("ip").toString(), "127.0.0.1");
    const QJsonObject lookup = json(server.get("/ip/lookup")).object().value("data").toObject();
    // Comparing the whole key list also rules out entries for other addresses.
    EXPECT_EQ(lookup.keys(), QStringList{"127.0.0.1"});
    const QJsonObject geo = json(server.get("/geoip")).object();
    EXPECT_EQ(geo.value("country").toString(), "local");
    EXPECT_EQ(geo.value("city").toString(), "loopback");
    EXPECT_EQ(server.get("/echo").status, 200);
    EXPECT_EQ(
        server.post("/echo", "data=" + QByteArray(400, 'x'), "application/x-www-form-urlencoded").status,
        200);
}

TEST_F(ServerHttpTest, AnalyticsEventsAreRecordedWithTheirQuery) {
    const QByteArray event =
        R"({"client_id":null,"events":[{"name":"click_share","params":{"platform":"windows"}}]})";
    EXPECT_EQ(server.post("/mp/collect?measurement_id=G-TEST&api_secret=s3cr3t", event).status, 200);
    EXPECT_EQ(server.post("/mp/collect", "not json").status, 400);
    const QJsonArray events = server.analyticsEvents();
    // Exactly one, so the request refused with 400 has left nothing behind.
    ASSERT_EQ(events.size(), 1);
    const QJsonObject recorded = events[0].toObject();
    EXPECT_TRUE(recorded.value("client_id").isNull());
    EXPECT_EQ(recorded["events"][0]["name"].toString(), "click_share");
    EXPECT_EQ(recorded["_query"]["measurement_id"].toString(), "G-TEST");
    EXPECT_FALSE(recorded["_query"].toObject().contains("api_secret")) << "the secret is never handed out";
    // Searches the raw reply, so the secret is found wherever in the record it might stand.
    EXPECT_FALSE(server.get("/admin/analytics").body.contains("s3cr3t"));
}

// One raw HTTP/1.1 connection, to send what a well-behaved client would not.
class RawHttp {
  public:
    explicit RawHttp(quint16 port) {
        // A failed connection is not reported here; it shows when send() returns false and
        // status() returns 0.
        socket_.connectToHost(QHostAddress::LocalHost, port);
        socket_.waitForConnected(5000);
    }
    // Sends bytes while the server lets it; false once the server has answered or closed.
    bool send(const QByteArray& bytes) {
        // An answer that is already waiting counts as a refusal to take more, so callers that
        // expect an early answer ignore the result and go by status().
        if (socket_.state() != QAbstractSocket::ConnectedState || socket_.bytesAvailable() > 0) return false;
        socket_.write(bytes);
        socket_.waitForBytesWritten(5000);
        socket_.waitForReadyRead(0); // takes in an answer that has arrived
        return socket_.state() == QAbstractSocket::ConnectedState && socket_.bytesAvailable() == 0;
    }
    // The status of the next response, its body read and dropped; 0 when none comes within 10 s.
    int status() {
        // Reads on until the blank line that ends the head, or until fill() gives up.
        while (!buffer_.contains("\r\n\r\n") && fill()) {
        }
        const qsizetype headEnd = buffer_.indexOf("\r\n\r\n");
        if (headEnd < 0) return 0;
        // Header names may come in any case, so the head is lower-cased before the search.
        const QByteArray head = buffer_.left(headEnd).toLower();
        const qsizetype at = head.indexOf("content-length:");
        // 15 is the length of "content-length:". With the header at 16 and its line ending at 34,
        // mid(31, 3) gives " 20" and so 20. If it is the last header, no '\r' follows and the
        // length turns negative, which mid() takes as up to the end. Without the header the body
        // counts as empty.
        const qsizetype length =
            at < 0 ? 0 : head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toLongLong();
        while (buffer_.size() < headEnd + 4 + length && fill()) {
        }
        // Skips the nine characters of "HTTP/1.1 " to reach the three digits.
        const int code = buffer_.mid(9, 3).toInt();
        // Removes this response only, so that the next one on the same connection starts at the
        // front of the buffer.
        buffer_.remove(0, headEnd + 4 + length);
        return code;
    }
    bool closedByServer() {
        // Drains whatever still comes. A connection that the server keeps open costs the full 10 s
        // wait and then yields false.
        while (fill()) {
        }
        return socket_.state() == QAbstractSocket::UnconnectedState;
    }

  private:
    bool fill() {
        // Data already received has to be checked first, as waitForReadyRead() waits for new data
        // and could time out with bytes at hand.
        if (socket_.bytesAvailable() == 0 && !socket_.waitForReadyRead(10'000)) return false;
        buffer_ += socket_.readAll();
        return true;
    }
    QTcpSocket socket_;
    // Bytes received but not yet used up by status(); they may include the start of the next
    // response.
    QByteArray buffer_;
};

// Takes one complete header line without its line break, and ends the head with the blank line
// after which the body follows.
QByteArray postHead(const char* path, const QByteArray& lengthHeader) {
    return QByteArray("POST ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
           lengthHeader + "\r\n\r\n";
}

TEST_F(ServerHttpTest, BodiesAboveTheLimitAreRefusedBeforeTheyAreRead) {
    {
        SCOPED_TRACE("announced length");
        RawHttp http(server.httpPort());
        // Announces 1 GiB. The result is ignored, as the refusal may already be in when send()
        // looks.
        http.send(postHead("/mp/collect", "Content-Length: 1073741824"));
        EXPECT_EQ(http.status(), 413); // with not one byte of the body sent
        EXPECT_TRUE(http.closedByServer());
    }
    {
        SCOPED_TRACE("chunked");
        RawHttp http(server.httpPort());
        ASSERT_TRUE(http.send(postHead("/echo", "Transfer-Encoding: chunked")));
        // No length to go by: refused once more than the limit has arrived. The client stops there
        // and reads, as one that sent more could find the connection reset instead.
        const QByteArray chunk = "10000\r\n" + QByteArray(0x10000, 'x') + "\r\n";
        for (int i = 0; i < 63; ++i) // 63 x 65,545 bytes: just below 4 MiB
            ASSERT_TRUE(http.send(chunk)) << "chunk " << i;
        // 64 chunks carry 4,194,304 bytes of data, which is exactly 4 MiB; with the 9 bytes of
        // framing on each, 4,194,880 bytes have been sent. The result is ignored because the
        // refusal may come at once.
        http.send(chunk); // crosses the limit
        EXPECT_EQ(http.status(), 413);
        EXPECT_TRUE(http.closedByServer());
    }
    {
        SCOPED_TRACE("two bodies below the limit on one connection");
        RawHttp http(server.httpPort());
        // Each body of 3 MiB is allowed, but the two add up to 6 MiB, so a count kept per
        // connection and not per body would refuse the second.
        const QByteArray body(3 * 1024 * 1024, 'x');
        for (int i = 0; i < 2; ++i) {
            // The answer may be in before send() looks: only the status tells here.
            http.send(postHead("/echo", "Content-Length: " + QByteArray::number(body.size())) + body);
            EXPECT_EQ(http.status(), 200);
        }
    }
    EXPECT_EQ(server.get("/echo").status, 200) << "the server goes on serving";
}

TEST_F(ServerHttpTest, OversizedAnalyticsEventIsRefusedAndNotStored) {
    // Just over 100,000 bytes: far below the 4 MiB that other bodies may have, but above the
    // 65,536 that the error message must name.
    const QByteArray large = R"({"events":[{"name":")" + QByteArray(100'000, 'n') + R"("}]})";
    const auto reply = server.post("/mp/collect", large);
    EXPECT_EQ(reply.status, 413);
    EXPECT_TRUE(json(reply).object().value("error").toString().contains("65536")) << reply.body.toStdString();
    EXPECT_EQ(server.post("/mp/collect", R"({"events":[{"name":"small"}]})").status, 200);
    const QJsonArray events = server.analyticsEvents();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0]["events"][0]["name"].toString(), "small");
}

TEST_F(ServerHttpTest, UnknownPathsAndMethodsGetClearStatuses) {
    EXPECT_EQ(server.get("/nothing-here").status, 404);
    // The path exists but not for this method, which must give 405 and not the 404 of an unknown
    // path.
    EXPECT_EQ(server.post("/ip", "{}").status, 405);
    EXPECT_EQ(server.get("/mp/collect").status, 405);
}

TEST(ServerConfigTest, ConfiguredEndpointsAndLinesArePublished) {
    QTemporaryDir dir;
    QFile file(dir.filePath("config.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Lines may be objects with a name or bare endpoint strings; the list holds one of each.
    file.write(R"({"rpcEndpoints": ["rpc.example:443", "127.0.0.1:36247"],
                   "lines": [{"name": "Tokyo", "endpoint": "line.example:443"}, "127.0.0.9:1"]})");
    file.close();
    VoxiloServerFixture server;
    ASSERT_TRUE(server.start({"--config", file.fileName()})) << server.lastError().toStdString();
    EXPECT_EQ(json(server.get("/rpc_endpoint.json")).array(),
              (QJsonArray{"rpc.example:443", "127.0.0.1:36247"}));
    stt::SttResponse lines;
    ASSERT_TRUE(
        stt::SttService::NewStub(serverChannel(server))->SttList(callContext().get(), {}, &lines).ok());
    ASSERT_EQ(lines.list_size(), 2);
    EXPECT_EQ(lines.list(0).name(), "Tokyo");
    EXPECT_EQ(lines.list(0).endpoint(), "line.example:443");
    // A bare endpoint is named after its place in the list, counted from 1.
    EXPECT_EQ(lines.list(1).name(), "Line 2");
    EXPECT_EQ(lines.list(1).endpoint(), "127.0.0.9:1");
}

} // namespace
} // namespace lingora::test
