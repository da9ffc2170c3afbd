// The line selection's card rules and the network check's line measurements.
#include "line_card.h"
#include "line_list_model.h"
#include "net_check.h"
#include "test_support.h"

#include <QAbstractItemModelTester>

namespace lingora::test {
namespace {

// Fixes the rules by which a measured line becomes a card, a row in the list and finally the
// chosen line. The card tests call lineCard and maskEndpoint directly, and the model test sets
// results and a selection and reads them back through roles. The network tests pass coroutine
// lambdas in place of the connect or the whole measurement, and these wait on virtual time. Cards
// treat a latency of 9999 or more as failed, while the measurement and the selection mark failure
// with -1.
TEST(LineCard, ColourIconAndTagFollowProtocolAndLatency) {
    // The rows sit on both sides of each limit: QUIC changes colour at 100 and at 300, TCP keeps
    // one colour at 20 and at 900. A failed latency overrides the protocol, as the QUIC row with
    // 12000 shows.
    const struct {
        const char* protocol;
        int latency;
        quint32 colour;
        LineCard::Icon icon;
        const char* tag;
        const char* latencyText;
    } cases[] = {
        {"QUIC", 99, 0xFF43A047, LineCard::Icon::Rocket, "加速模式", "99 ms"},
        {"QUIC", 100, 0xFFFB8C00, LineCard::Icon::Rocket, "加速模式", "100 ms"},
        {"QUIC", 299, 0xFFFB8C00, LineCard::Icon::Rocket, "加速模式", "299 ms"},
        {"QUIC", 300, 0xFFF4511E, LineCard::Icon::Rocket, "加速模式", "300 ms"},
        {"TCP", 20, 0xFF1E88E5, LineCard::Icon::Shield, "兼容模式", "20 ms"},
        {"TCP", 900, 0xFF1E88E5, LineCard::Icon::Shield, "兼容模式", "900 ms"},
        {"N/A", 9999, 0xFF9E9E9E, LineCard::Icon::WifiOff, "", "超时"},
        {"QUIC", 12000, 0xFF9E9E9E, LineCard::Icon::WifiOff, "", "超时"},
    };
    for (const auto& c : cases) {
        // Names the protocol and latency of the row in the message when an expectation fails.
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(c.protocol).arg(c.latency).toStdString());
        // The index is zero-based and the title counts from one, so index 1 gives "线路 2".
        const LineCard card =
            lineCard({QStringLiteral("203.0.113.7:443"), c.latency, c.protocol}, 1, std::nullopt);
        EXPECT_EQ(card.colour, c.colour);
        EXPECT_EQ(card.icon, c.icon);
        EXPECT_EQ(card.modeTag, QString::fromUtf8(c.tag));
        EXPECT_EQ(card.latencyText, QString::fromUtf8(c.latencyText));
        EXPECT_EQ(card.failed, c.latency >= 9999);
        EXPECT_EQ(card.title, QStringLiteral("线路 2"));
    }
}

TEST(LineCard, OnlyAFirstResultUnder200msIsRecommendedAndTheStoredLineIsSelected) {
    const std::optional<QString> stored = QStringLiteral("b:443");
    // The limit is exclusive: 180 at index 0 is recommended, 200 is not, and even 10 ms does not
    // help at index 1.
    EXPECT_TRUE(lineCard({QStringLiteral("a:443"), 180, QStringLiteral("TCP")}, 0, stored).recommended);
    EXPECT_FALSE(lineCard({QStringLiteral("a:443"), 200, QStringLiteral("TCP")}, 0, stored).recommended);
    EXPECT_FALSE(lineCard({QStringLiteral("a:443"), 10, QStringLiteral("TCP")}, 1, stored).recommended);
    EXPECT_FALSE(lineCard({QStringLiteral("a:443"), 10, QStringLiteral("TCP")}, 0, stored).selected);
    EXPECT_TRUE(lineCard({QStringLiteral("b:443"), 9999}, 3, stored).selected)
        << "a failed line can be chosen";
    // Without a stored line nothing is selected, not even the first and fastest.
    EXPECT_FALSE(lineCard({QStringLiteral("b:443"), 10}, 0, std::nullopt).selected);
}

// A dotted address keeps its first and last number. Another host loses its port and keeps three
// characters at each end, so "line1.lingora.invalid" becomes "lin****lid". "abc" is too short for
// that and gets the fixed text, and an empty endpoint gives only stars.
TEST(LineCard, MaskEndpoint) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "***"},
        {"203.0.113.7:443", "203.*.*.7"},
        {"abcdefghijk:443", "abc****ijk"},
        {"abc:443", "Node-***:"},
        {"line1.lingora.invalid:443", "lin****lid"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(maskEndpoint(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

class LineListModelTest : public RuntimeTest {};

TEST_F(LineListModelTest, PassesTheModelTesterThroughResultsAndSelection) {
    LineListModel model;
    // Attached before the first change so that it watches every signal the model sends; in Fatal
    // mode an inconsistency aborts the run.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setResults({{QStringLiteral("a:1"), 40, QStringLiteral("TCP")}, {QStringLiteral("b:2"), 9999}});
    model.setSelected(QStringLiteral("b:2"));
    EXPECT_FALSE(model.data(model.index(0), LineListModel::SelectedRole).toBool());
    EXPECT_TRUE(model.data(model.index(1), LineListModel::SelectedRole).toBool());
    EXPECT_EQ(model.data(model.index(1), LineListModel::IconRole).toString(), QStringLiteral("wifiOff"));
    // Clears the list while a row is selected, so the tester also sees the rows go away.
    model.setResults({});
    EXPECT_EQ(model.rowCount(), 0);
}

class NetCheckTest : public RuntimeTest {};

TEST_F(NetCheckTest, MeasureTcpLatencyTimesTheConnectAndFailsWithoutAPort) {
    QStringList asked;
    // Notes each request before waiting, so the list holds refused connections as well; only the
    // host "refused" fails.
    const auto connect = [&](QString host, int port, qint64 timeoutMs) -> QCoro::Task<bool> {
        asked << QStringLiteral("%1:%2/%3").arg(host).arg(port).arg(timeoutMs);
        co_await delay(37);
        co_return host != QLatin1String("refused");
    };
    EXPECT_EQ(*run(NetCheck::measureTcpLatency(QStringLiteral("a.example:443"), connect))->value, 37);
    // The refusal also takes 37 ms, but a failed connect yields -1 and not the time it took.
    EXPECT_EQ(*run(NetCheck::measureTcpLatency(QStringLiteral("refused:443"), connect))->value, -1);
    EXPECT_EQ(*run(NetCheck::measureTcpLatency(QStringLiteral("noport"), connect))->value, -1);
    EXPECT_EQ(*run(NetCheck::measureTcpLatency(QStringLiteral("b.example:http"), connect))->value, 37);
    EXPECT_EQ(asked, (QStringList{QStringLiteral("a.example:443/2000"), QStringLiteral("refused:443/2000"),
                                  QStringLiteral("b.example:0/2000")}))
        << "no connection without a port part; a port that is not a number is 0";

    // An instant connection (loopback) is still a connection.
    const auto instant = [](QString, int, qint64) -> QCoro::Task<bool> { co_return true; };
    // No virtual time passes here, so the measured 0 ms has to be raised to 1.
    EXPECT_EQ(*run(NetCheck::measureTcpLatency(QStringLiteral("127.0.0.1:1"), instant))->value, 1);
}

// In the first row b and c tie at 40 and b wins by position. A result of -1 is skipped although it
// is the smallest number, and when no line answered the result is empty.
TEST_F(NetCheckTest, TheBestLineIsTheFastestThatAnsweredAndTheFirstOfEquals) {
    const struct {
        QStringList lines;
        QList<int> latencies;
        std::optional<QString> best;
        int ms;
    } cases[] = {
        {{"a:1", "b:2", "c:3"}, {80, 40, 40}, QStringLiteral("b:2"), 40},
        {{"a:1", "b:2"}, {-1, 300}, QStringLiteral("b:2"), 300},
        {{"a:1", "b:2"}, {-1, -1}, std::nullopt, 0},
        {{}, {}, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.join(QLatin1Char(',')).toStdString());
        // Looks the latency up by the line's text, so the lines within a case must differ.
        const auto measure = [&](QString line) -> QCoro::Task<int> {
            const int ms = c.latencies.at(c.lines.indexOf(line));
            // A failing line answers after 5 ms. In the second row that is long before the 300 ms
            // success, so an early failure must not end the selection.
            co_await delay(ms > 0 ? ms : 5);
            co_return ms;
        };
        auto out = run(NetCheck::balancedChannelSelection(c.lines, measure));
        ASSERT_TRUE(out->done);
        // Asserted rather than expected, because the value is dereferenced below when a best line
        // is due.
        ASSERT_EQ(out->value->has_value(), c.best.has_value());
        if (c.best) {
            EXPECT_EQ((*out->value)->line, *c.best);
            EXPECT_EQ((*out->value)->latencyMs, c.ms);
        }
    }
}

TEST_F(NetCheckTest, ALineWithoutAPortIsNeverChosen) {
    const auto connect = [](QString, int, qint64) -> QCoro::Task<bool> {
        co_await delay(50);
        co_return true;
    };
    // Joins the real measurement to the selection. It holds connect by reference, so connect must
    // live until the run is over.
    const auto measure = [&](QString line) { return NetCheck::measureTcpLatency(line, connect); };
    // "noport" comes back at once with -1 and "b:2" after 50 ms, so being first to finish is not
    // enough to be chosen.
    auto out =
        run(NetCheck::balancedChannelSelection({QStringLiteral("noport"), QStringLiteral("b:2")}, measure));
    ASSERT_TRUE(out->value->has_value());
    EXPECT_EQ((*out->value)->line, QStringLiteral("b:2"));
}

} // namespace
} // namespace lingora::test
