// Duration and date labels, and the create_at text of now.
#include "notes/notes_fixture.h"

#include "time_util.h"

#include <QDateTime>

using namespace lingora;
using lingora::test::NotesTest;

TEST(TimeUtil, FormatDuration) {
    // Hours appear from 3,600 seconds on and do not wrap at a day: 360,000 / 3,600 gives 100. An
    // absent and a negative duration both read as zero.
    const std::pair<std::optional<qint64>, QString> cases[] = {
        {59, "00:59"},      {0, "00:00"},       {std::nullopt, "00:00"}, {3599, "59:59"},
        {3600, "01:00:00"}, {3661, "01:01:01"}, {360000, "100:00:00"},   {-5, "00:00"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(TimeUtil::formatDuration(seconds), text) << text.toStdString();
}

TEST(TimeUtil, FormatDateStringAndSimplify) {
    // One create_at text with both of its labels. Seconds are cut and not rounded, so 23:59:59.999
    // stays 23:59 on the same day. A date or hour that does not exist, such as February 30, gives
    // empty labels like text that is no date.
    struct Case {
        std::optional<QString> createAt;
        QString dateString;
        QString simplified;
    };
    const Case cases[] = {
        {"2024-03-02 09:05:07.123", "2024-03-02 09:05", "2024-03-02"},
        {"2024-03-02 09:05:07.123456", "2024-03-02 09:05", "2024-03-02"},
        {"2024-12-31T23:59:59.999", "2024-12-31 23:59", "2024-12-31"},
        {"2024-03-02", "2024-03-02 00:00", "2024-03-02"},
        {std::nullopt, "", ""},
        {"", "", ""},
        {"yesterday", "", ""},
        {"2024-02-30 10:00:00.000", "", ""},
        {"2024-03-02 25:00:00.000", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.createAt.value_or("<absent>").toStdString());
        EXPECT_EQ(TimeUtil::formatDateString(c.createAt), c.dateString);
        EXPECT_EQ(TimeUtil::formatDateSimplify(c.createAt), c.simplified);
    }
}

class CreateAtTest : public NotesTest {};

TEST_F(CreateAtTest, NowIsTheLocalTimeOfTheRuntimeClockToTheMillisecond) {
    clock->advance(1234);
    const QString now = TimeUtil::createAtNow();
    ASSERT_EQ(now.size(), 23) << now.toStdString();
    // fromString reads the text as local time, so this matches the clock only if createAtNow wrote
    // local time and kept the milliseconds.
    EXPECT_EQ(QDateTime::fromString(now, "yyyy-MM-dd HH:mm:ss.zzz").toMSecsSinceEpoch(), clock->nowMs());

    const QString withMicros = TimeUtil::createAtFromEpochUs(clock->nowUs() + 7);
    // Finer times add three digits to the same text. Seven microseconds are padded to 007, and the
    // rest matches because the clock stands on a whole millisecond.
    EXPECT_EQ(withMicros, now + "007");
}
