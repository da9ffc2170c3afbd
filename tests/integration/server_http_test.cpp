// The plain HTTP endpoints: remote configuration, public IP, probe, geo lookup and analytics.
#include "server_test_client.h"

#include "stt.grpc.pb.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace lingora::test {
namespace {

using ServerHttpTest = ServerTest;

QJsonDocument json(const VoxiloServerFixture::HttpReply& reply) {
    return QJsonDocument::fromJson(reply.body);
}

TEST_F(ServerHttpTest, EveryPrintedUrlAnswers) {
    for (const QString& url : server.env("LINGORA_REMOTE_CONFIG_URLS").split(',')) {
        const auto reply = server.get(QUrl(url).path() + "?t=1715000000000");
        EXPECT_EQ(reply.status, 200) << url.toStdString();
        EXPECT_EQ(json(reply).array(), QJsonArray{server.rpcEndpoint()}) << url.toStdString();
    }
    EXPECT_EQ(json(server.get("/ip")).object().value("ip").toString(), "127.0.0.1");
    const QJsonObject lookup = json(server.get("/ip/lookup")).object().value("data").toObject();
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
    ASSERT_EQ(events.size(), 1);
    const QJsonObject recorded = events[0].toObject();
    EXPECT_TRUE(recorded.value("client_id").isNull());
    EXPECT_EQ(recorded["events"][0]["name"].toString(), "click_share");
    EXPECT_EQ(recorded["_query"]["measurement_id"].toString(), "G-TEST");
    EXPECT_EQ(recorded["_query"]["api_secret"].toString(), "s3cr3t");
}

TEST_F(ServerHttpTest, UnknownPathsAndMethodsGetClearStatuses) {
    EXPECT_EQ(server.get("/nothing-here").status, 404);
    EXPECT_EQ(server.post("/ip", "{}").status, 405);
    EXPECT_EQ(server.get("/mp/collect").status, 405);
}

TEST(ServerConfigTest, ConfiguredEndpointsAndLinesArePublished) {
    QTemporaryDir dir;
    QFile file(dir.filePath("config.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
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
    EXPECT_EQ(lines.list(1).name(), "Line 2");
    EXPECT_EQ(lines.list(1).endpoint(), "127.0.0.9:1");
}

} // namespace
} // namespace lingora::test
