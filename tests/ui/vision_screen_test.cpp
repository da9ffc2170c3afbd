// The picture translation screen: a real picture with printed lines through the real text
// recogniser, one translation call (a fake on-device engine) split back onto the lines' boxes;
// and the rules of splitting that answer.
#include "screen_test.h"

#include "method_channel.h"
#include "printed_page.h"
#include "settings.h"
#include "storage.h"
#include "text_recognizer.h"
#include "vision_controller.h"

#include <QtQml/qqmlextensionplugin.h>

// Puts the picture translation page through a whole run, from picture bytes to translated boxes,
// and checks the joining and splitting of lines on plain strings. SetUp stores an engine choice
// and registers a handler on the translation channel; load() then gives a picture to the
// controller, and the handler notes each request in asked and targets and replies with answer. The
// handler reads answer when it is called, so a test that wants another reply must set it before
// load().
Q_IMPORT_QML_PLUGIN(Lingora_VisionPlugin)

using namespace lingora;
using namespace lingora::test;

namespace {

// Gives the line one candidate and sets no box, since joining works on the text alone.
TextLine line(const QString& text) {
    TextLine l;
    l.candidates << text;
    return l;
}

} // namespace

TEST(VisionPiecesTest, EachPieceOfTheAnswerBelongsToItsLineInOrder) {
    struct Case {
        const char* name;
        QString answer;
        int lines;
        // Keyed by line index. A missing key means the line got no piece, while an empty string
        // means its piece was empty: "你好" for 3 lines yields key 0 only, "###二" for 2 lines yields
        // both keys.
        QMap<int, QString> expected;
    };
    const Case cases[] = {
        {"one piece per line, trimmed", " 你好 ### 世界 ", 2, {{0, "你好"}, {1, "世界"}}},
        {"fewer pieces: the rest untranslated", "你好", 3, {{0, "你好"}}},
        {"extra pieces ignored", "一###二###三###四", 2, {{0, "一"}, {1, "二"}}},
        {"an empty piece is still the line's", "###二", 2, {{0, ""}, {1, "二"}}},
        {"no lines", "你好", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vision::splitTranslation(c.answer, c.lines), c.expected);
    }
    EXPECT_EQ(vision::joinLines({line("Hello"), TextLine(), line("World")}), "Hello ###  ### World");
}

class VisionScreenTest : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        translation::Engine engine;
        engine.set_id("apple");
        engine.set_name("Apple");
        Settings::storage().saveTranslateEngine(engine);
        // The on-device engine: answers with one numbered Chinese piece per "###" piece it gets.
        MethodChannel::setHandler("com.qemtra.voxilo.translation",
                                  [this](QString, QVariant args) -> QCoro::Task<QVariant> {
                                      const QVariantMap map = args.toMap();
                                      asked << map.value("text").toString();
                                      targets << map.value("targetLanguage").toString();
                                      // The reply doesn't depend on the request, so the number of
                                      // pieces is whatever the test put into answer.
                                      co_return QVariant(answer);
                                  });
    }
    void TearDown() override {
        // The handler captures this fixture, so it is replaced before the fixture goes away.
        MethodChannel::setHandler("com.qemtra.voxilo.translation", {});
        ScreenTest::TearDown();
    }
    VisionController* vision() const { return controller<VisionController>("visionController"); }
    // Loads a picture and lets recognition (real, on a worker) and translation finish.
    void load(const QByteArray& picture) {
        auto out = spawn(vision()->load(picture));
        // A failed ASSERT here leaves only load(), not the calling test, which goes on to its own
        // checks.
        ASSERT_TRUE(waitFor(
            [&] {
                pump(10);
                return out->done;
            },
            60'000));
        pump(100);
        // The picture element decodes the file on its own thread.
        if (vision()->imageWidth() > 0 && !vision()->imageSource().isEmpty())
            waitFor([&] { return item("picture")->property("paintedWidth").toDouble() > 0; }, 10'000);
        settleScene(200);
    }

    QString answer = QStringLiteral("第一行：七匹蓝马 ### 第二行：红色的河");
    QStringList asked;
    QStringList targets;
};

TEST_F(VisionScreenTest, TwoPrintedLinesBecomeTwoBoxesWithTheirTranslations) {
    ASSERT_NE(show(QStringLiteral("Vision/VisionPage.qml"), {}, {600, 800}), nullptr);
    EXPECT_TRUE(shown("emptyHint"));
    // Fails only for an active camera button without a camera, so the check holds on machines with
    // and without one.
    EXPECT_FALSE(property("cameraButton", "active").toBool() && !vision()->cameraAvailable());

    load(printedPage({"SEVEN BLUE HORSES", "A RED RIVER"}));
    // Must be an ASSERT: the lines below index 0 and 1.
    ASSERT_EQ(vision()->lines().size(), 2) << vision()->lines().value(0).text().toStdString();
    EXPECT_EQ(vision()->lines()[0].text(), "SEVEN BLUE HORSES");
    EXPECT_EQ(vision()->lines()[1].text(), "A RED RIVER");
    EXPECT_LT(vision()->lines()[0].box.bottom(), vision()->lines()[1].box.top()) << "top to bottom";
    // Comparing the whole list also proves the number of calls: a second request would add an
    // entry.
    EXPECT_EQ(asked, QStringList{"SEVEN BLUE HORSES ### A RED RIVER"}) << "one call for every line";
    EXPECT_EQ(targets, QStringList{"zh-cn"});
    EXPECT_EQ(vision()->viewState(), "done");

    // Two dark boxes over the picture, where the lines are, showing the translations.
    ASSERT_TRUE(shown("lineBox0"));
    ASSERT_TRUE(shown("lineBox1"));
    EXPECT_FALSE(shown("emptyHint"));
    EXPECT_EQ(text("lineText0"), "第一行：七匹蓝马");
    EXPECT_EQ(text("lineText1"), "第二行：红色的河");
    QQuickItem* picture = item("picture");
    QQuickItem* box = item("lineBox0");
    const double scale = picture->property("paintedWidth").toDouble() / vision()->imageWidth();
    EXPECT_NEAR(box->width(), vision()->lines()[0].box.width() * scale, 1.0);
    EXPECT_NEAR(box->y(), picture->property("offsetY").toDouble() + vision()->lines()[0].box.y() * scale,
                1.0);
    // The button names the view it leads to, not the one on display.
    EXPECT_EQ(text("toggleTranslation"), "看原文");

    click("toggleTranslation");
    EXPECT_EQ(text("lineText0"), "SEVEN BLUE HORSES");
    EXPECT_EQ(text("toggleTranslation"), "看译文");
    click("toggleTranslation");
    EXPECT_EQ(text("lineText1"), "第二行：红色的河");
    expectFits("vision with boxes");

    click("clearButton");
    pump(10);
    EXPECT_FALSE(shown("lineBox0"));
    EXPECT_FALSE(shown("toggleTranslation"));
    EXPECT_TRUE(shown("emptyHint"));
}

TEST_F(VisionScreenTest, AnAnswerWithFewerPiecesLeavesTheLastLineInTheOriginal) {
    answer = QStringLiteral("只有一段");
    ASSERT_NE(show(QStringLiteral("Vision/VisionPage.qml")), nullptr);
    load(printedPage({"SEVEN BLUE HORSES", "A RED RIVER"}));
    ASSERT_EQ(vision()->lines().size(), 2);
    EXPECT_EQ(text("lineText0"), "只有一段");
    EXPECT_EQ(text("lineText1"), "A RED RIVER");

    // Not a picture at all: no lines, a notice that says so, and the screen stays usable.
    load(QByteArray("not an image"));
    // The previous load left two lines, so this also shows that a failed load drops the old
    // result.
    EXPECT_TRUE(vision()->lines().isEmpty());
    EXPECT_EQ(vision()->viewState(), "idle");
    EXPECT_TRUE(toastText().contains("图片无法识别")) << toastText().toStdString();
}
