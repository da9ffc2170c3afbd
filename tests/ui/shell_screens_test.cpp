// The shell's screens and shared pieces: notices, dialogs, routes and the settings page.
#include "screen_test.h"

#include "app_global.h"
#include "dialogs.h"
#include "more_controller.h"
#include "notice_center.h"
#include "router.h"
#include "storage.h"

namespace lingora::test {
namespace {

class SettingsPageTest : public ScreenTest {};

TEST_F(SettingsPageTest, SwitchesStartOnOnOnOffAndPersistWhenTapped) {
    show(QStringLiteral("Shell/MorePage.qml"));
    EXPECT_TRUE(property(QStringLiteral("autoSaveSwitch"), "checked").toBool());
    EXPECT_TRUE(property(QStringLiteral("autoGainSwitch"), "checked").toBool());
    EXPECT_TRUE(property(QStringLiteral("echoCancelSwitch"), "checked").toBool());
    EXPECT_FALSE(property(QStringLiteral("spokenAudioSwitch"), "checked").toBool());

    click(QStringLiteral("echoCancelSwitch"));
    click(QStringLiteral("spokenAudioSwitch"));
    EXPECT_FALSE(Runtime::global().echoCancel);
    EXPECT_TRUE(Runtime::global().spokenAudio);
    EXPECT_FALSE(property(QStringLiteral("echoCancelSwitch"), "checked").toBool());

    restartProcess();
    EXPECT_FALSE(Runtime::storage().getEchoCancel());
    EXPECT_TRUE(Runtime::storage().getSpokenAudio());
}

TEST_F(SettingsPageTest, IntervalChoiceShowsAtOnceAndIsNotKeptAcrossRestarts) {
    show(QStringLiteral("Shell/MorePage.qml"));
    click(QStringLiteral("intervalMenu"));
    click(QStringLiteral("choice_2"));
    EXPECT_EQ(Runtime::global().maxBufferSeconds, 2);
    EXPECT_EQ(property(QStringLiteral("intervalRow"), "subtitle").toString(), QStringLiteral("同传翻译不超过2秒"));
    EXPECT_TRUE(text(QStringLiteral("valueText")).startsWith(QStringLiteral("2")));

    click(QStringLiteral("pauseMenu"));
    click(QStringLiteral("choice_500"));
    EXPECT_EQ(Runtime::global().pauseThresholdMs, 500);

    restartProcess();
    EXPECT_EQ(Runtime::global().maxBufferSeconds, 5);
    EXPECT_EQ(Runtime::global().pauseThresholdMs, 700);
}

TEST_F(SettingsPageTest, ValueTextsThatDoNotParseFallBack) {
    MoreController more;
    const struct { const char* field; const char* text; int expected; } cases[] = {
        {"maxBufferSeconds", "abc", 5},
        {"pauseThresholdMs", "x1", 1000},
        {"maxBufferSeconds", "10", 10},
        {"maxBufferSeconds", "  ", 10}, // blank: nothing changes
    };
    for (const auto& c : cases) {
        more.choose(QString::fromLatin1(c.field), QString::fromLatin1(c.text));
        const int now = QLatin1String(c.field) == QLatin1String("maxBufferSeconds") ? Runtime::global().maxBufferSeconds
                                                                                    : Runtime::global().pauseThresholdMs;
        EXPECT_EQ(now, c.expected) << c.field << " " << c.text;
    }
}

TEST_F(SettingsPageTest, DocumentsOpenInTheSystemBrowser) {
    show(QStringLiteral("Shell/MorePage.qml"));
    click(QStringLiteral("termsRow"));
    click(QStringLiteral("privacyRow"));
    ASSERT_EQ(urls->opened.size(), 2);
    EXPECT_EQ(urls->opened[0], MoreController::documentUrl(QStringLiteral("terms")));
    EXPECT_EQ(urls->opened[1], MoreController::documentUrl(QStringLiteral("privacy")));
}

} // namespace
} // namespace lingora::test
