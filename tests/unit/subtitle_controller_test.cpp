// The subtitle window's controller: font size rules, colours and the methods other windows call.
#include "test_support.h"

#include "subtitle_controller.h"
#include "subtitle_windows.h"

namespace lingora::test {
namespace {

// Drives a SubtitleController directly and checks what its getters report after each call. Font
// sizes and colours change through ordinary member calls, while texts and the close request arrive
// through handleMethod as a method name with a QVariant argument. The last test turns to the
// SubtitleWindows singleton and expects a call to an id that is not open to end in an error.
TEST(SubtitleController, FontSizeGrowsWithoutLimitAndShrinksIntoTwelveToTwentyFour) {
    SubtitleController c;
    EXPECT_EQ(c.fontSize(), 16);
    EXPECT_EQ(c.translateFontSize(), 14);
    QList<double> sizes;
    for (int i = 0; i < 5; ++i) {
        c.decreaseFontSize();
        sizes << c.fontSize();
    }
    // Steps of 2 stop at the lower bound: 16 gives 14, then 12, and further presses stay at 12.
    EXPECT_EQ(sizes, (QList<double>{14, 12, 12, 12, 12}));
    for (int i = 0; i < 6; ++i)
        c.increaseFontSize();
    EXPECT_EQ(c.fontSize(), 24);
    c.increaseFontSize();
    EXPECT_EQ(c.fontSize(), 26);
    c.increaseFontSize();
    c.increaseFontSize();
    EXPECT_EQ(c.fontSize(), 30);
    c.decreaseFontSize();
    // A decrease also applies the upper bound: 30 less 2 would be 28, which is above 24, so the
    // result is 24.
    EXPECT_EQ(c.fontSize(), 24) << "from 26 or more one press gives 24";
}

TEST(SubtitleController, StartsWithWhiteOverYellowAndElevenColoursToChooseFrom) {
    SubtitleController c;
    EXPECT_TRUE(c.showOriginal());
    EXPECT_EQ(c.originalColor(), QColor(Qt::white));
    const QVariantList options = c.colorOptions();
    ASSERT_EQ(options.size(), 11);
    EXPECT_EQ(options.first().value<QColor>(), QColor(0xFFF44336)) << "red first";
    EXPECT_EQ(options[9].value<QColor>(), QColor(Qt::white));
    EXPECT_EQ(options.last().value<QColor>(), c.translateColor()) << "yellow last, the translation's colour";
    c.setOriginalColor(options[2].value<QColor>());
    c.setTranslateColor(options[0].value<QColor>());
    EXPECT_EQ(c.originalColor(), QColor(0xFF4CAF50));
    EXPECT_EQ(c.translateColor(), QColor(0xFFF44336));
    c.toggleShowOriginal(false);
    EXPECT_FALSE(c.showOriginal());
}

TEST(SubtitleController, UpdatesReplaceBothTextsAndAskForAScrollUntilTheWindowCloses) {
    SubtitleController c;
    int scrolls = 0;
    QObject::connect(&c, &SubtitleController::scrollToBottomRequested, [&] { ++scrolls; });
    const auto update = [&](const QString& o, const QString& t) {
        return c.handleMethod(
            QStringLiteral("updateSubtitle"),
            QVariantMap{{QStringLiteral("originalText"), o}, {QStringLiteral("translateText"), t}});
    };
    // An invalid QVariant is the empty answer: the update has no result for its caller.
    EXPECT_FALSE(update(QStringLiteral("Hello\nworld"), QStringLiteral("你好\n世界")).isValid());
    EXPECT_EQ(c.originalText(), QStringLiteral("Hello\nworld"));
    EXPECT_EQ(c.translateText(), QStringLiteral("你好\n世界"));
    EXPECT_EQ(scrolls, 1);
    update({}, {});
    EXPECT_EQ(c.originalText(), QString()) << "an update with empty texts clears both areas";
    EXPECT_EQ(c.translateText(), QString());

    // Both texts are empty at this point, so a stored "x" would show in the check below.
    c.handleMethod(QStringLiteral("somethingElse"),
                   QVariantMap{{QStringLiteral("originalText"), QStringLiteral("x")}});
    c.handleMethod(QStringLiteral("updateSubtitle"), QStringLiteral("not a map"));
    EXPECT_EQ(c.originalText(), QString()) << "other methods and other arguments change nothing";

    c.handleMethod(QStringLiteral("windowClose"), {});
    EXPECT_TRUE(c.closed());
    update(QStringLiteral("late"), QString());
    // The count stood at 1 after the first update, so exactly two more requests came from all the
    // calls since then.
    EXPECT_EQ(scrolls, 3) << "no scrolling once the window is closing";
}

class SubtitleWindowsTest : public RuntimeTest {};

TEST_F(SubtitleWindowsTest, CallsToAWindowThatIsNotOpenFail) {
    // No test here opens a window, so 7 is just an unused id. The failure arrives through the
    // finished task, whereas close() reports the same situation by returning false.
    auto call = run(SubtitleWindows::instance().invokeMethod(7, QStringLiteral("updateSubtitle"), {}));
    ASSERT_TRUE(call->done);
    EXPECT_EQ(call->errorText(), QStringLiteral("Error: no subtitle window 7"));
    EXPECT_TRUE(SubtitleWindows::instance().ids().isEmpty());
    EXPECT_FALSE(SubtitleWindows::instance().close(7));
}

} // namespace
} // namespace lingora::test
