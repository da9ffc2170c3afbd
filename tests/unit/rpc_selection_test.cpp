// Endpoint races, remote configuration, IP lookup and line measurement, in virtual time.
#include "test_support.h"

#include "app_error.h"
#include "app_global.h"
#include "firebase_util.h"
#include "latency_service.h"
#include "remote_config.h"
#include "rpc_selector.h"
#include "settings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace lingora;
using lingora::test::RuntimeTest;

namespace {

struct Recorded {
    QString name;
    QVariantMap params;
};

// Keeps events in the order they arrive, so a test can look at the newest with back(). SetUp hands
// ownership to Runtime; the fixture keeps a plain pointer for reading.
class RecordingAnalytics final : public Analytics {
  public:
    QCoro::Task<void> initialize() override { co_return; }
    void addEvent(const QString& name, const QVariantMap& params) override {
        events.push_back({name, params});
    }
    std::vector<Recorded> events;
};

// Answers by URL path: a status and body after a delay, or a transport failure.
class FakeHttp final : public HttpClient {
  public:
    struct Answer {
        qint64 afterMs = 0;
        int status = 200;
        QByteArray body;
        bool fail = false;
    };
    QCoro::Task<HttpResponse> get(const QUrl& url, qint64) override {
        // The whole URL is noted, query included, but the answer is looked up by path alone. That
        // is why a changing "?t=" query still finds its scripted answer.
        requested << url.toString();
        // A path without a script gives a default Answer: status 200 with an empty body and no
        // delay. The answer is copied before the wait, so changing the map meanwhile does not
        // affect a request already under way.
        const Answer a = answers.value(url.path());
        co_await delay(a.afterMs);
        // The failure is thrown after the delay, so a refused connection takes its scripted time
        // as well.
        if (a.fail) throw AppError(QStringLiteral("Connection refused"));
        co_return HttpResponse{a.status, a.body};
    }
    QCoro::Task<HttpResponse> post(const QUrl&, const QByteArray&, const QByteArray&, qint64) override {
        co_return HttpResponse{200, {}};
    }
    QMap<QString, Answer> answers;
    QStringList requested;
};

class CountingQuic final : public QuicLibrary {
  public:
    QCoro::Task<void> initialize() override { co_return; }
    QCoro::Task<std::optional<int>> measureQuicLatency(const QString& line, int attempts) override {
        asked << line;
        EXPECT_EQ(attempts, 2);
        // No line ever has a QUIC result, which leaves the TCP connect function as the source of
        // the measured latencies.
        co_return std::nullopt;
    }
    QStringList asked;
};

// A probe that answers (or fails) for each endpoint after a scripted time.
RpcSelector::Probe scriptedProbe(QMap<QString, std::pair<qint64, bool>> script) {
    return [script](QString endpoint) -> QCoro::Task<std::optional<QString>> {
        // The script is read before the first co_await, and the endpoint is a by-value parameter
        // that lives in the coroutine frame. After the wait nothing touches the lambda's capture,
        // which the frame would not keep alive. An endpoint missing from the script reads as {0,
        // false} and fails at once.
        const auto [ms, ok] = script.value(endpoint);
        co_await delay(ms);
        if (!ok) throw AppError(QStringLiteral("unreachable"));
        co_return endpoint;
    };
}

} // namespace

class RpcSelectionTest : public RuntimeTest {
  protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        auto a = std::make_unique<RecordingAnalytics>();
        // The plain pointer has to be taken before the move, which leaves the unique_ptr empty.
        analytics = a.get();
        Runtime::setAnalytics(std::move(a));
        auto h = std::make_unique<FakeHttp>();
        http = h.get();
        Runtime::setHttp(std::move(h));
        // The three URLs need different paths, because FakeHttp tells its answers apart by path
        // and not by host.
        qputenv("LINGORA_REMOTE_CONFIG_URLS",
                "http://a.example/rpc_endpoint.json,http://b.example/cdn/rpc_endpoint.json,"
                "http://c.example/remote-config/rpc_endpoint.json");
        qputenv("LINGORA_IP_SERVICES", "http://ip.example/first,http://ip.example/second");
    }
    void TearDown() override {
        // The environment belongs to the whole process, so without this the fake addresses would
        // reach whatever test runs next.
        qunsetenv("LINGORA_REMOTE_CONFIG_URLS");
        qunsetenv("LINGORA_IP_SERVICES");
        RuntimeTest::TearDown();
    }
    RecordingAnalytics* analytics = nullptr;
    FakeHttp* http = nullptr;
};

// The three-second limit runs from the first failure, not from the start or the last failure. With
// failures at 100, 200 and 300 ms the race ends empty at 100 + 3000 = 3100 ms. An answer at 1 s
// beats the limit set by a failure at 0, while one at 3.5 s comes too late.
TEST_F(RpcSelectionTest, FirstAnsweringEndpointWinsUnlessAFailureIsThreeSecondsOlder) {
    struct Case {
        const char* name;
        QMap<QString, std::pair<qint64, bool>> script;
        std::optional<QString> winner;
        qint64 atMs;
    };
    const Case cases[] = {
        {"fast failure, answers at 1 s and 4 s",
         {{"a:1", {0, false}}, {"b:1", {1000, true}}, {"c:1", {4000, true}}},
         "b:1",
         1000},
        {"fast failure, answers only at 3.5 s",
         {{"a:1", {0, false}}, {"b:1", {3500, true}}, {"c:1", {3500, true}}},
         std::nullopt,
         3000},
        {"all fail",
         {{"a:1", {100, false}}, {"b:1", {200, false}}, {"c:1", {300, false}}},
         std::nullopt,
         3100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 start = clock->monotonicMs();
        auto out = spawn(RpcSelector::getChannel({"a:1", "b:1", "c:1"}, scriptedProbe(c.script)));
        // Stopping one millisecond short and then adding it pins the end of the race to the exact
        // millisecond.
        clock->advance(c.atMs - 1);
        EXPECT_FALSE(out->done);
        clock->advance(1);
        ASSERT_TRUE(out->done);
        EXPECT_EQ(*out->value, c.winner);
        EXPECT_EQ(clock->monotonicMs() - start, c.atMs);
        // Lets the slower probes of this case run out, the longest at 4 s, so that their timers do
        // not fire during the next case.
        clock->advance(10'000);
    }
    // An empty list cannot race: nothing, and the "rpc_empty" event.
    auto empty = run(RpcSelector::getChannel({}, scriptedProbe({})));
    // The outer optional says that the call finished; the inner one, tested here, holds the
    // missing endpoint.
    EXPECT_FALSE(*empty->value);
    ASSERT_FALSE(analytics->events.empty());
    EXPECT_EQ(analytics->events.back().name, "rpc_empty");
}

TEST_F(RpcSelectionTest, RemoteConfigTakesTheFirstNonEmptyListAndFallsBackToEmpty) {
    // An empty list arrives at once and must not win, and neither may the status 500 below. The
    // call therefore has to wait for the second URL, which answers after a second.
    http->answers["/rpc_endpoint.json"] = {0, 200, "[]"};
    http->answers["/cdn/rpc_endpoint.json"] = {1000, 200, R"(["r1.example:36247","r2.example:443"])"};
    http->answers["/remote-config/rpc_endpoint.json"] = {0, 500, ""};
    auto out = spawn(RemoteConfig::getConfig());
    clock->advance(1000);
    ASSERT_TRUE(out->done);
    EXPECT_EQ(*out->value, (QStringList{"r1.example:36247", "r2.example:443"}));
    EXPECT_TRUE(http->requested.first().contains("?t="));
    // The search matches the endpoints as well as the name, so a "remote_config" event that does
    // not list r1 cannot satisfy it.
    const auto it = std::find_if(analytics->events.begin(), analytics->events.end(), [](const Recorded& r) {
        return r.name == "remote_config" && r.params.value("endpoints").toString().contains("r1");
    });
    ASSERT_NE(it, analytics->events.end());
    EXPECT_EQ(it->params.value("endpoints").toString(), "null-r1.example:36247,r2.example:443");

    // All three answers arrive at time 0 with status 200 but cannot be parsed. They count as
    // failures, so the result is an empty list after three seconds rather than an error.
    for (const char* path :
         {"/rpc_endpoint.json", "/cdn/rpc_endpoint.json", "/remote-config/rpc_endpoint.json"})
        http->answers[path] = {0, 200, "{not a list"};
    auto none = spawn(RemoteConfig::getConfig());
    clock->advance(2999);
    EXPECT_FALSE(none->done);
    clock->advance(1);
    ASSERT_TRUE(none->done);
    EXPECT_TRUE(none->value->isEmpty());
}

TEST_F(RpcSelectionTest, PublicIpFallsBackToTheSecondService) {
    struct Case {
        const char* name;
        FakeHttp::Answer first;
        FakeHttp::Answer second;
        std::optional<QString> ip;
    };
    // The two services answer in different shapes: the first gives the address as the value of
    // "ip", the second as a key inside "data". An empty "data" object therefore yields no address,
    // and two failures yield an empty optional, not an exception.
    const Case cases[] = {
        {"first answers",
         {0, 200, R"({"ip":"198.51.100.7"})"},
         {0, 200, R"({"data":{"203.0.113.1":{}}})"},
         "198.51.100.7"},
        {"first 500", {0, 500, ""}, {0, 200, R"({"data":{"203.0.113.1":{"c":"x"}}})"}, "203.0.113.1"},
        {"first unreachable, empty data", {0, 0, "", true}, {0, 200, R"({"data":{}})"}, std::nullopt},
        {"both fail", {0, 0, "", true}, {0, 404, ""}, std::nullopt},
    };
    for (const auto& c : cases) {
        http->answers["/first"] = c.first;
        http->answers["/second"] = c.second;
        auto out = run(IpQuery::getPublicIP());
        EXPECT_EQ(*out->value, c.ip) << c.name;
    }
}

TEST_F(RpcSelectionTest, LineMeasurementEdgeCases) {
    auto quic = std::make_unique<CountingQuic>();
    // The list is reached through a pointer taken before ownership moves to Runtime.
    auto* asked = &quic->asked;
    Runtime::setQuic(std::move(quic));
    QList<std::pair<QString, int>> connects;
    // Connecting takes 30 ms for "slow" and 10 ms for other hosts, "down" included, which then
    // reports failure. The virtual clock turns these delays into the exact latencies expected
    // below.
    LatencyService service([&](QString host, int port, qint64 timeoutMs) -> QCoro::Task<bool> {
        connects.append({host, port});
        EXPECT_EQ(timeoutMs, 2000);
        co_await delay(host == "slow" ? 30 : 10);
        co_return host != "down";
    });
    // The input order differs from the expected one: fast (10 ms) and slow (30 ms) move ahead,
    // while the two unreachable lines share 9999 ms and stay in the order given.
    auto out = run(service.measureAll({"down:443", "noport", "slow:abc", "fast:8443"}, true));
    const QList<LineResult> results = *out->value;
    ASSERT_EQ(results.size(), 4);
    EXPECT_EQ(results[0].text(), "Endpoint: fast:8443, Latency: 10ms, Protocol: TCP");
    EXPECT_EQ(results[1].text(), "Endpoint: slow:abc, Latency: 30ms, Protocol: TCP");
    // Unreachable lines keep their list order at the end.
    EXPECT_EQ(results[2].text(), "Endpoint: down:443, Latency: 9999ms, Protocol: N/A");
    EXPECT_EQ(results[3].endpoint, "noport");
    EXPECT_EQ(asked->size(), 4); // QUIC asked for every line, the one without a port included
    // A port that is not a number falls back to 80 for the connection, while the result still
    // shows "slow:abc" as it was given.
    EXPECT_TRUE(connects.contains(std::make_pair(QString("slow"), 80)));
    EXPECT_FALSE(
        std::any_of(connects.begin(), connects.end(), [](const auto& c) { return c.first == "noport"; }));

    auto best = run(service.findBestEndpoint({"down:1", "down:2"}, false));
    // Both lines have the same latency, so the first in the list is returned. A list of
    // unreachable lines still gives a result; only the empty list below ends in an error.
    EXPECT_EQ(best->value->endpoint, "down:1");
    EXPECT_EQ(best->value->latency, 9999);
    EXPECT_TRUE(run(service.findBestEndpoint({}, false))->error);
}

TEST_F(RpcSelectionTest, AnalyticsBodyRules) {
    const auto parse = [](const QByteArray& b) { return QJsonDocument::fromJson(b).object(); };
    Settings::global().appVersionRead(QStringLiteral("1.0:7"));
    QJsonObject before = parse(FirebaseUtil::body("click_mic", {{"platform", "mine"}, {"n", 3}}));
    // QJsonValue::isNull is false for a missing key, so this requires "client_id" to be present
    // with a JSON null. The missing user_id, in contrast, must leave no key at all.
    EXPECT_TRUE(before.value("client_id").isNull());
    const QJsonObject event = before.value("events").toArray().at(0).toObject();
    EXPECT_EQ(event.value("name").toString(), "click_mic");
    const QJsonObject params = event.value("params").toObject();
    // The common parameters override a caller's value of the same name, while "n", which clashes
    // with nothing, passes through.
    EXPECT_NE(params.value("platform").toString(), "mine");
    EXPECT_EQ(params.value("n").toInt(), 3);
    EXPECT_EQ(params.value("app_version").toString(), "1.0:7");
    EXPECT_EQ(params.value("sys_version").toString(), "null");
    EXPECT_FALSE(params.contains("user_id"));

    device::DeviceResponse record;
    // This is 2^32 + 1, which would become 1 if the id were cut to 32 bits anywhere. In the body
    // it is expected as a decimal string, not as a number.
    record.set_id(4294967297);
    Settings::global().signedIn(QStringLiteral("demo"), record);
    const QJsonObject after = parse(FirebaseUtil::body("x", {}));
    EXPECT_EQ(after.value("client_id").toString(), "4294967297");
    EXPECT_EQ(after.value("events")
                  .toArray()
                  .at(0)
                  .toObject()
                  .value("params")
                  .toObject()
                  .value("user_id")
                  .toString(),
              "demo");
}
