/*
 * Makes display labels from stored create_at texts and durations, and create_at texts from epoch
 * microseconds. Both date labels go through parse(), so a text it rejects gives an empty label in
 * either.
 */
#include "time_util.h"

#include "clock.h"
#include "runtime.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>

namespace lingora {

namespace {

// Seconds are checked in parse() but not kept, as no label shows them.
struct DateTimeParts {
    int year, month, day, hour, minute;
};

// Reads "YYYY-MM-DD" with an optional time "HH:MM[:SS[.fraction]]" after a blank or "T".
std::optional<DateTimeParts> parse(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    static const QRegularExpression re(
        QStringLiteral(R"(^(\d{4,6})-(\d{2})-(\d{2})(?:[ T](\d{2}):(\d{2})(?::(\d{2})(?:\.\d{1,9})?)?)?$)"));
    const QRegularExpressionMatch m = re.match(*text);
    if (!m.hasMatch()) return std::nullopt;
    // A group that did not take part captures an empty string, which toInt() reads as 0; a date
    // without a time thus means 00:00.
    DateTimeParts p{m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
                    m.captured(4).toInt(), m.captured(5).toInt()};
    const int second = m.captured(6).toInt();
    // The pattern only counts digits, so "2024-02-30 10:00" matches it and is rejected here.
    if (!QDate::isValid(p.year, p.month, p.day) || p.hour > 23 || p.minute > 59 || second > 59)
        return std::nullopt;
    return p;
}

// Two is the least width: 5 gives "05", 123 stays "123".
QString twoDigits(qint64 v) {
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

} // namespace

QString TimeUtil::formatDuration(std::optional<qint64> seconds) {
    const qint64 s = std::max<qint64>(seconds.value_or(0), 0);
    const qint64 hours = s / 3600;
    // 3725 seconds are 1 hour, 125 / 60 = 2 minutes and 5 seconds: "01:02:05".
    const QString minutesAndSeconds = twoDigits(s % 3600 / 60) + u':' + twoDigits(s % 60);
    return hours == 0 ? minutesAndSeconds : twoDigits(hours) + u':' + minutesAndSeconds;
}

QString TimeUtil::formatDateString(const std::optional<QString>& createAt) {
    const auto p = parse(createAt);
    if (!p) return QString();
    return QStringLiteral("%1-%2-%3 %4:%5")
        .arg(p->year)
        .arg(twoDigits(p->month), twoDigits(p->day), twoDigits(p->hour), twoDigits(p->minute));
}

QString TimeUtil::formatDateSimplify(const std::optional<QString>& createAt) {
    // The time is validated even though it is not shown: "2024-05-06 25:00" gives "".
    const auto p = parse(createAt);
    if (!p) return QString();
    return QStringLiteral("%1-%2-%3").arg(p->year).arg(twoDigits(p->month), twoDigits(p->day));
}

QString TimeUtil::createAtFromEpochUs(qint64 epochUs) {
    // Rounds down for negative times as well, which keeps us within 0 to 999: for -1 this gives ms
    // = -1 and us = 999.
    const qint64 ms = epochUs >= 0 ? epochUs / 1000 : (epochUs - 999) / 1000;
    const qint64 us = epochUs - ms * 1000;
    QString text =
        QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    // Padding keeps the place value: 5 microseconds after ".123" give ".123005".
    if (us != 0) text += QStringLiteral("%1").arg(us, 3, 10, QLatin1Char('0'));
    return text;
}

QString TimeUtil::createAtNow() {
    return createAtFromEpochUs(Runtime::clock().nowUs());
}

} // namespace lingora
