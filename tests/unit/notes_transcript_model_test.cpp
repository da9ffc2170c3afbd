// The one model of a transcript's sections, as the note viewer and the live session drive it, under a
// tester that aborts on the first broken model rule.
#include "test_support.h"

#include "transcript_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

using namespace lingora;

namespace {

// The first section has no audio start, and the second numbers, 0, 4 and 9, are what the duration
// and start text roles are checked against.
const QList<Section> sampleSections = {
    {1, 0, std::nullopt, QStringLiteral("Hello and welcome."), QStringLiteral("你好，欢迎。")},
    {2, 4, 1, QStringLiteral("Today we talk about rivers."), QStringLiteral("今天我们谈谈河流。")},
    {3, 9, 1, QStringLiteral("Thank you."), QStringLiteral("谢谢。")},
};

constexpr auto fatal = QAbstractItemModelTester::FailureReportingMode::Fatal;

// A role without a value also gives an empty string here, so an expected empty text does not prove
// that the role is known.
QString text(const TranscriptModel& model, int row, int role) {
    return model.data(model.index(row), role).toString();
}

} // namespace

TEST(TranscriptModel, AsTheViewerUsesIt) {
    TranscriptModel model;
    // The tester listens to the model's signals and checks its rules after them. It is declared
    // after the model and so is destroyed first.
    QAbstractItemModelTester tester(&model, fatal);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.reset(sampleSections);
    model.setText(1, true, QStringLiteral("Rivers, today."));
    model.setText(2, false, QString());
    model.setText(7, true, QStringLiteral("no such row"));
    model.setText(-1, false, QStringLiteral("no such row"));
    // Four edits were made, but rows 7 and -1 do not exist and must neither signal nor change
    // anything. Filling the model with reset does not count here either.
    ASSERT_EQ(changed.size(), 2) << "an edit tells the view at once, a missing row tells nothing";
    // Argument 2 of dataChanged is the list of changed roles. The display role shows the original
    // text, so it changes with it, while a new translation names its own role alone.
    EXPECT_EQ(changed.at(0).at(2).value<QList<int>>(),
              (QList<int>{TranscriptModel::OriginalRole, Qt::DisplayRole}));
    EXPECT_EQ(changed.at(1).at(2).value<QList<int>>(), QList<int>{TranscriptModel::TranslationRole});
    EXPECT_EQ(text(model, 1, TranscriptModel::OriginalRole), QStringLiteral("Rivers, today."));
    EXPECT_EQ(text(model, 2, TranscriptModel::TranslationRole), QString());
    EXPECT_EQ(text(model, 1, TranscriptModel::StartTextRole), QStringLiteral("00:04"));
    EXPECT_EQ(model.data(model.index(0), TranscriptModel::SectionRole).toInt(), 1);
    EXPECT_EQ(model.data(model.index(2), TranscriptModel::DurationRole).toInt(), 9);
    model.reset({});
    EXPECT_EQ(model.rowCount(), 0);
    model.reset(sampleSections.mid(0, 1));
    EXPECT_EQ(model.rowCount(), 1);
    // The last row is the open one, so a single row is open.
    EXPECT_TRUE(model.data(model.index(0), TranscriptModel::OpenRole).toBool());
}

TEST(TranscriptModel, AsTheLiveSessionUsesIt) {
    TranscriptModel model;
    QAbstractItemModelTester tester(&model, fatal);
    QSignalSpy counted(&model, &TranscriptModel::countChanged);
    model.removeLast(); // nothing to remove
    for (const Section& s : sampleSections)
        model.append(s);
    // Three appends give three signals, so removing from the empty model gave none.
    EXPECT_EQ(counted.size(), 3);
    // Asks for the current state at each call, because appending and removing move the open mark
    // to another row.
    const auto open = [&](int row) {
        return model.data(model.index(row), TranscriptModel::OpenRole).toBool();
    };
    EXPECT_FALSE(open(1));
    EXPECT_TRUE(open(2));

    // Throttled repaints: the text changes first, the view hears of it later.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setOriginal(2, QStringLiteral("Thank you all."));
    model.setTranslation(0, QStringLiteral("你好。"));
    // setOriginal and setTranslation stay silent, unlike setText, so whoever calls them must
    // follow with the matching notify call or the view keeps showing the old text.
    EXPECT_TRUE(changed.isEmpty());
    model.notifyOriginal(2);
    model.notifyTranslation(0);
    // Row 9 does not exist, so the three notify calls give two signals.
    model.notifyOriginal(9);
    EXPECT_EQ(changed.size(), 2);
    EXPECT_EQ(text(model, 2, Qt::DisplayRole), QStringLiteral("Thank you all."));
    EXPECT_EQ(text(model, 0, TranscriptModel::TranslationRole), QStringLiteral("你好。"));

    model.removeLast();
    EXPECT_TRUE(open(1)) << "the row before the removed one is open again";
    model.removeLast();
    model.removeLast();
    EXPECT_TRUE(model.isEmpty());
    model.reset(sampleSections);
    // The model was emptied row by row and must still accept a whole new list.
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.at(2).original, sampleSections.at(2).original);
    model.reset({});
}

TEST(TranscriptModel, NamesEveryRoleTheScreensRead) {
    // Views find the roles by these names, so a renamed one would show as blank there without an
    // error. Further roles are allowed: the list is checked for containing the names, not for
    // being equal.
    const auto names = TranscriptModel().roleNames().values();
    for (const char* name : {"section", "duration", "original", "translation", "startText", "open"})
        EXPECT_TRUE(names.contains(QByteArray(name))) << name;
}
