// The network status chip and the live status panel on screen.
#include "screen_test.h"

#include "dialogs.h"
#include "router.h"

#include <QQmlComponent>
#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>

// Drives the network chip and the live status panel in a QML scene and checks what they display,
// with HTTP replaced by a probe whose outcome a test can switch. Set-up runs the base fixture
// first, then installs the probe and keeps a raw pointer to it. Panel tests go through openPanel,
// which shows a placeholder screen, opens the dialog as a spawned coroutine and pumps events;
// items are then read by object name. The chip test builds its item from inline QML and steers it
// through properties.
Q_IMPORT_QML_PLUGIN(Lingora_NetworkPlugin)

namespace lingora::test {
namespace {

// The local probe: fails, or answers 200 after 80 ms.
class ProbeHttp final : public HttpClient {
  public:
    QCoro::Task<HttpResponse> get(const QUrl&, qint64) override { co_return HttpResponse{404, {}}; }
    QCoro::Task<HttpResponse> post(const QUrl&, const QByteArray&, const QByteArray&, qint64) override {
        co_await delay(80);
        // The flag is read after the delay, so a request already under way also fails when a test
        // sets it within those 80 ms.
        if (failing) throw AppError(QStringLiteral("Connection refused"));
        co_return HttpResponse{200, "ok"};
    }
    bool failing = false;
};

class NetworkScreenTest : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        auto h = std::make_unique<ProbeHttp>();
        // Taken before the move, which leaves h empty; this pointer owns nothing.
        http = h.get();
        Runtime::setHttp(std::move(h));
    }
    // The returned outcome turns done when the dialog closes, which is how a test tells a closed
    // panel from a hidden one.
    std::shared_ptr<Outcome<QVariant>> openPanel(const QVariantMap& props, QSize size = {360, 690}) {
        show(QStringLiteral("Ui/PendingScreen.qml"), {}, size);
        auto result = spawn(Dialogs::instance().open(QStringLiteral("liveNetworkStatus"), props));
        pump();
        return result;
    }
    QVariantMap session(const QString& transport) {
        return {{QStringLiteral("engineName"), QStringLiteral("Echo Translate")},
                {QStringLiteral("transcribeLanguage"), QStringLiteral("en-US")},
                {QStringLiteral("targetLanguage"), QStringLiteral("zh-CN")},
                {QStringLiteral("endpoint"), QStringLiteral("203.0.113.7:443")},
                {QStringLiteral("transportName"), transport}};
    }
    ProbeHttp* http = nullptr;
};

TEST_F(NetworkScreenTest, ThePanelShowsTheModeTheMaskedLineAndTheSession) {
    openPanel(session(QStringLiteral("quic")));
    EXPECT_EQ(text(QStringLiteral("modeName")), QStringLiteral("加速模式"));
    // The port is dropped and each middle part becomes one star, while the first and last parts,
    // 203 and 7, stay readable.
    EXPECT_EQ(text(QStringLiteral("maskedLine")), QStringLiteral("203.*.*.7"));
    EXPECT_EQ(property(QStringLiteral("maskedLine"), "font").value<QFont>().family(),
              QStringLiteral("monospace"));
    EXPECT_EQ(text(QStringLiteral("engineValue")), QStringLiteral("Echo Translate"));
    EXPECT_EQ(text(QStringLiteral("transcribeValue")), QStringLiteral("en-US"));
    EXPECT_EQ(text(QStringLiteral("targetValue")), QStringLiteral("zh-CN"));

    openPanel(session(QStringLiteral("tcp")));
    EXPECT_EQ(text(QStringLiteral("modeName")), QStringLiteral("兼容模式"));

    // Opened from the connection-wait notice without values.
    openPanel({});
    // Without a transport name the panel shows the same mode as for quic, without an endpoint
    // three stars, and missing values appear as the word null.
    EXPECT_EQ(text(QStringLiteral("modeName")), QStringLiteral("加速模式"));
    EXPECT_EQ(text(QStringLiteral("maskedLine")), QStringLiteral("***"));
    EXPECT_EQ(text(QStringLiteral("engineValue")), QStringLiteral("null"));
    EXPECT_EQ(text(QStringLiteral("targetValue")), QStringLiteral("null"));
}

TEST_F(NetworkScreenTest, ThePanelClosesByItsIconAndItsButtonLeadsToTheLineSelection) {
    auto result = openPanel(session(QStringLiteral("quic")));
    click(QStringLiteral("liveStatusClose"));
    pump();
    EXPECT_TRUE(result->done);
    EXPECT_EQ(Dialogs::instance().openCount(), 0);

    result = openPanel(session(QStringLiteral("quic")));
    click(QStringLiteral("diagnoseButton"));
    pump();
    EXPECT_TRUE(result->done);
    // Comparing the whole list also proves that the panel itself has gone, since just one dialog
    // may be open.
    EXPECT_EQ(Dialogs::instance().openKinds(), QStringList{QStringLiteral("networkSelection")})
        << "the line selection in its dialog form";
}

TEST_F(NetworkScreenTest, ThePanelFitsTheDesignSizeAndTheMainWindow) {
    QVariantMap longValues = session(QStringLiteral("tcp"));
    longValues[QStringLiteral("engineName")] =
        QStringLiteral("A translation engine with a very long name indeed");
    for (const QSize size : {QSize(360, 690), QSize(600, 800)}) {
        SCOPED_TRACE(size.width());
        openPanel(longValues, size);
        settleScene(100);
        expectFits(QStringLiteral("live status panel"));
        expectWhollyShown(QStringLiteral("diagnoseButton"));
        EXPECT_TRUE(property(QStringLiteral("engineValue"), "truncated").toBool()) << "a long value is cut";
    }
}

TEST_F(NetworkScreenTest, TheChipTurnsRedWithAnArrowForAWarningAndReportsTaps) {
    show(QStringLiteral("Ui/PendingScreen.qml"));
    QQmlComponent component(engine.get());
    component.setData("import QtQuick\nimport Lingora.Network\n"
                      "NetworkStatusIcon { objectName: \"chip\"; x: 20; y: 20 }\n",
                      QUrl());
    auto* chip = qobject_cast<QQuickItem*>(component.create(engine->rootContext()));
    ASSERT_NE(chip, nullptr) << component.errorString().toStdString();
    // An item made by a component has no visual parent; without one it would be neither drawn nor
    // hit by the click below.
    chip->setParentItem(window->contentItem());
    // The string form is needed because QQuickItem, the type of this pointer, has no tapped member
    // to point to.
    QSignalSpy taps(chip, SIGNAL(tapped()));

    EXPECT_TRUE(shown(QStringLiteral("networkStatusRing"))) << "connecting";
    chip->setProperty("connected", true);
    chip->setProperty("latency", 120);
    pump();
    EXPECT_EQ(text(QStringLiteral("networkStatusText")), QStringLiteral("120ms"));
    EXPECT_TRUE(shown(QStringLiteral("networkStatusIcon")));
    EXPECT_FALSE(shown(QStringLiteral("networkStatusArrow")));

    // Set before the latency changes, so that a probe sent from here on is refused.
    http->failing = true;
    chip->setProperty("latency", 1500);
    pump(1600);
    EXPECT_EQ(text(QStringLiteral("networkStatusText")), QStringLiteral("检查网络"));
    EXPECT_TRUE(shown(QStringLiteral("networkStatusArrow")));
    EXPECT_TRUE(shown(QStringLiteral("networkStatusGlow")));
    EXPECT_EQ(property(QStringLiteral("networkStatusBackground"), "color").value<QColor>(),
              QColor(0xFFFF5252));
    EXPECT_EQ(property(QStringLiteral("networkStatusText"), "color").value<QColor>(), QColor(Qt::white));

    click(QStringLiteral("networkStatusTap"));
    EXPECT_EQ(taps.count(), 1);
    // The visual parent does not own the item, so the test deletes it.
    delete chip;
}

} // namespace
} // namespace lingora::test
