// The floating subtitle window opened, fed and closed through AppleTranslation, offscreen.
#include "screen_test.h"

#include "app_global.h"
#include "apple_translation.h"
#include "method_channel.h"
#include "settings.h"
#include "subtitle_controller.h"
#include "subtitle_windows.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// Opens, feeds and closes the floating subtitle window through the AppleTranslation singleton and
// reads the result back from the window's QML items. The fixture plays the host by handling the
// overlay channel, so a test can tell whether a text went to the host or to the window. The bridge
// outlives a single test, so each test ends with the window closed. After a change the tests pump
// events, and where layout or scrolling matters they also let the scene settle before measuring.
Q_IMPORT_QML_PLUGIN(Lingora_SessionPlugin)
Q_IMPORT_QML_PLUGIN(Lingora_SubtitlesPlugin)

namespace lingora::test {
namespace {

// Looks the window and its items up afresh on each call instead of caching them, because closing
// and reopening produces another window.
class SubtitleWindowTest : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // The host's overlay channel, counting what reaches it.
        MethodChannel::setHandler(AppleTranslation::floatingChannel,
                                  [this](QString method, QVariant args) -> QCoro::Task<QVariant> {
                                      // One entry is added per call, whatever the method name, and
                                      // a call without "originalText" adds an empty string. The
                                      // list's size is therefore the number of calls that reached
                                      // the host.
                                      hostTexts
                                          << args.toMap().value(QStringLiteral("originalText")).toString();
                                      co_return QVariant();
                                  });
    }
    void TearDown() override {
        // The handler captures this fixture, so it has to be replaced before the fixture is
        // destroyed; a later call on the channel would otherwise append to a dead list.
        MethodChannel::setHandler(AppleTranslation::floatingChannel, {});
        ScreenTest::TearDown();
    }
    // Builds sections numbered from 1 in which the last one has no translation yet, as while
    // speech is still arriving. sections(2) gives "Sentence 1." with "第1句。" and "Sentence 2." with
    // none; sections(0) gives an empty list.
    static QList<Section> sections(int count) {
        QList<Section> out;
        for (int i = 1; i <= count; ++i)
            out.append(
                {i, i * 5, std::nullopt, QStringLiteral("Sentence %1.").arg(i),
                 i == count ? std::nullopt : std::optional<QString>(QStringLiteral("第%1句。").arg(i))});
        return out;
    }
    // Takes the last id listed, and returns null when no window is open, which find() relies on.
    QQuickWindow* subtitleWindow() const {
        auto& windows = SubtitleWindows::instance();
        return windows.ids().isEmpty() ? nullptr : windows.window(windows.ids().last());
    }
    QQuickItem* find(const QString& name) const {
        auto* w = subtitleWindow();
        return w ? w->contentItem()->findChild<QQuickItem*>(name) : nullptr;
    }
    // An item that cannot be found yields "(no name)" with the name filled in, so a failed
    // comparison tells it apart from an item whose text is empty.
    QString textOf(const QString& name) const {
        auto* i = find(name);
        return i ? i->property("text").toString() : QStringLiteral("(no %1)").arg(name);
    }
    // Clicks the item's centre, converted to scene coordinates because the mouse event is sent to
    // the window. The ASSERT leaves only this function; the calling test goes on after it.
    void tap(const QString& name) {
        auto* target = find(name);
        ASSERT_NE(target, nullptr) << name.toStdString();
        const QPointF at = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(subtitleWindow(), Qt::LeftButton, Qt::NoModifier, at.toPoint());
        pump();
    }
    QStringList hostTexts;
};

TEST_F(SubtitleWindowTest, StartPipOpensTheWindowThatThenReceivesTheNewestTextUntilItIsClosed) {
    auto& bridge = AppleTranslation::instance();
    ASSERT_FALSE(bridge.isPip());
    bridge.floatingText(sections(1));
    pump();
    EXPECT_EQ(hostTexts, QStringList{QStringLiteral("Sentence 1.")}) << "no window: the host gets the text";

    bridge.startPip();
    ASSERT_TRUE(bridge.isPip());
    // Kept to compare with the id after reopening.
    const int first = Settings::global().subtitleWindowId();
    QQuickWindow* w = subtitleWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->geometry(), QRect(100, 100, 400, 150));
    EXPECT_TRUE(w->flags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(w->flags() & Qt::FramelessWindowHint);
    EXPECT_EQ(w->title(), QString());
    auto* icon = find(QStringLiteral("appIcon"));
    ASSERT_NE(icon, nullptr) << "the tool row starts with the application's icon";
    EXPECT_EQ(icon->property("status").toInt(), 1) << "the icon image is loaded (Image.Ready)";
    EXPECT_EQ(icon->property("sourceSize").toSize(), QSize(36, 36));

    bridge.floatingText(sections(5));
    pump();
    settleScene(400);
    // Of the five sections only the last two are shown, one per line.
    EXPECT_EQ(textOf(QStringLiteral("originalAreaText")), QStringLiteral("Sentence 4.\nSentence 5."));
    // Section 4 is translated and section 5 is not, so the second line stays empty but its line
    // break remains, keeping the two areas in step line by line.
    EXPECT_EQ(textOf(QStringLiteral("translationAreaText")), QStringLiteral("第4句。\n"))
        << "the newer section's translation has not arrived";
    // Still the single text sent before the window was opened.
    EXPECT_EQ(hostTexts.size(), 1) << "while the window is open the host gets nothing";

    // The original off: the translation takes the whole text area; on again: an equal split.
    auto* original = find(QStringLiteral("originalArea"));
    auto* translation = find(QStringLiteral("translationArea"));
    ASSERT_TRUE(original && translation);
    // Measured while both areas are shown, as the reference for the checks after each switch.
    const qreal split = translation->height();
    EXPECT_NEAR(original->height(), split, 0.5);
    tap(QStringLiteral("showOriginalSwitch"));
    EXPECT_FALSE(original->isVisible());
    // The translation gains the other half and the 8 pixels between the two: halves of 40 would
    // become 88.
    EXPECT_NEAR(translation->height(), 2 * split + 8, 0.5);
    tap(QStringLiteral("showOriginalSwitch"));
    EXPECT_NEAR(translation->height(), split, 0.5);

    tap(QStringLiteral("increaseFont"));
    // The two texts have different sizes, and one press has to leave both at their own next value.
    EXPECT_EQ(find(QStringLiteral("originalAreaText"))->property("font").value<QFont>().pixelSize(), 18);
    EXPECT_EQ(find(QStringLiteral("translationAreaText"))->property("font").value<QFont>().pixelSize(), 16);

    // A second press closes the window; the texts go to the host again.
    bridge.startPip();
    pump();
    EXPECT_FALSE(bridge.isPip());
    bridge.floatingText(sections(2));
    pump();
    // One text from before the window opened and one from after it closed; the five-section text
    // is not among them.
    EXPECT_EQ(hostTexts.size(), 2);

    // A third press makes a new window with a new id.
    bridge.startPip();
    EXPECT_TRUE(bridge.isPip());
    EXPECT_EQ(Settings::global().subtitleWindowId(), first + 1);
    bridge.floatingText(sections(2));
    pump();
    EXPECT_EQ(textOf(QStringLiteral("originalAreaText")), QStringLiteral("Sentence 1.\nSentence 2."));
    bridge.closePip();
    pump();
    EXPECT_FALSE(bridge.isPip());
}

// While a long sentence streams in, each text area comes to rest on whole lines: the newest lines
// that fit, none cut at the top or the bottom, at the starting size and at a larger one.
TEST_F(SubtitleWindowTest, StreamingTextComesToRestOnWholeLinesInBothAreasAtBothSizes) {
    auto& bridge = AppleTranslation::instance();
    bridge.startPip();
    ASSERT_TRUE(bridge.isPip());
    // Relies on the naming rule that the label inside an area is called like the area with "Text"
    // appended.
    const auto expectWholeLines = [&](const QString& area, const std::string& when) {
        auto* view = find(area);
        auto* label = find(area + QStringLiteral("Text"));
        ASSERT_TRUE(view && label);
        const int lines = label->property("lineCount").toInt();
        // The average height of a line, which assumes lines of equal height. qMax keeps an empty
        // label from dividing by zero; the loop below then has nothing to check.
        const qreal line = label->property("contentHeight").toReal() / qMax(1, lines);
        const qreal top = view->property("contentY").toReal();
        for (int i = 0; i < lines; ++i) {
            const qreal y = i * line - top;                             // the line's top inside the area
            if (y + line <= 0.5 || y >= view->height() - 0.5) continue; // not seen
            EXPECT_TRUE(y >= -0.5 && y + line <= view->height() + 0.5)
                << area.toStdString() << " line " << i << " of " << lines << " is cut (" << y << " to "
                << y + line << " in " << view->height() << ") " << when;
        }
    };
    // Both passes use the same window; the second starts the text over after two presses of the
    // larger size.
    for (const bool larger : {false, true}) {
        if (larger) {
            tap(QStringLiteral("increaseFont"));
            tap(QStringLiteral("increaseFont"));
        }
        QString original;
        QString translation;
        // Six updates of four words each, so the text is checked at 4, 8, 12, 16, 20 and 24 words.
        for (int word = 1; word <= 24; word += 4) {
            for (int w = word; w < word + 4; ++w) {
                original += QStringLiteral("word%1 ").arg(w);
                translation += QStringLiteral("词语%1，").arg(w);
            }
            // The section number stays 1 while its text grows, which makes this one sentence being
            // extended and not a series of new ones.
            bridge.floatingText({{1, 0, std::nullopt, original, translation}});
            pump();
            settleScene(400); // the scroll to the newest lines
            const std::string when =
                (larger ? "larger, " : "start size, ") + std::to_string(word + 3) + " words";
            expectWholeLines(QStringLiteral("originalArea"), when);
            expectWholeLines(QStringLiteral("translationArea"), when);
        }
        // Without this the whole-line checks could pass on a text so short that it never had to
        // scroll.
        EXPECT_GT(find(QStringLiteral("originalAreaText"))->property("lineCount").toInt(), 3)
            << "the text is longer than its area";
    }
    bridge.closePip();
    pump();
}

TEST_F(SubtitleWindowTest, ClosingByItsGlyphOrByTheWindowSystemCountsAsClosed) {
    auto& bridge = AppleTranslation::instance();
    bridge.startPip();
    pump();
    auto* controller = subtitleWindow()->findChild<SubtitleController*>(QStringLiteral("subtitleController"));
    ASSERT_NE(controller, nullptr);
    // The spy has to exist before the tap, since it counts only signals emitted after its
    // creation.
    QSignalSpy closing(controller, &SubtitleController::closedChanged);
    tap(QStringLiteral("closeSubtitleWindow"));
    EXPECT_EQ(closing.count(), 1) << "the window's screen hears windowClose";
    EXPECT_FALSE(bridge.isPip());
    pump();

    // Opens another window for the second way of closing; the controller and spy above belong to
    // the first one and are not used again.
    bridge.startPip();
    pump();
    ASSERT_TRUE(bridge.isPip());
    subtitleWindow()->close(); // as the window manager does
    pump();
    EXPECT_FALSE(bridge.isPip());
    bridge.floatingText(sections(1));
    pump();
    // No text was sent earlier in this test, so the single entry shows that the host receives the
    // texts again after the window system closed the window.
    EXPECT_EQ(hostTexts.size(), 1);
}

} // namespace
} // namespace lingora::test
