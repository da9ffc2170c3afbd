// Date and duration texts of notes: the stored create_at form and the labels made from it.
#pragma once

#include <QString>

#include <optional>

namespace lingora {

class TimeUtil {
  public:
    // MM:SS below an hour, else HH:MM:SS (hours may have more digits); absent or negative gives "00:00".
    static QString formatDuration(std::optional<qint64> seconds);
    // "<year>-<MM>-<DD> <HH>:<mm>"; absent or unreadable gives "".
    static QString formatDateString(const std::optional<QString>& createAt);
    // "<year>-<MM>-<DD>"; absent or unreadable gives "".
    static QString formatDateSimplify(const std::optional<QString>& createAt);

    // The create_at text of a local time: "YYYY-MM-DD HH:MM:SS.mmm", followed by three digits of
    // microseconds when those are not zero.
    static QString createAtFromEpochUs(qint64 epochUs);
    // The create_at text of the runtime clock's now.
    static QString createAtNow();
};

} // namespace lingora
