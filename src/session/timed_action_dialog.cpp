/*
 * Counts down on a periodic timer while show() waits for the dialog's answer. The time-out action
 * does not answer the dialog, so show() completes only when the dialog itself does.
 */
#include "timed_action_dialog.h"

#include "dialogs.h"

#include <QPointer>

namespace lingora {

TimedActionDialog::TimedActionDialog(QString title, QString message, QString leftLabel, QString rightBase,
                                     int seconds, std::function<void()> onTimeout)
    : title_(std::move(title)), message_(std::move(message)), leftLabel_(std::move(leftLabel)),
      rightBase_(std::move(rightBase)), remaining_(seconds), onTimeout_(std::move(onTimeout)) {}

QString TimedActionDialog::rightLabel() const {
    return remaining_ > 0 ? QStringLiteral("%1 (%2)").arg(rightBase_).arg(remaining_) : rightBase_;
}

void TimedActionDialog::tick() {
    // With seconds = 3, ticks one to three bring the count to 0 and the fourth runs the action.
    if (remaining_ > 0) {
        --remaining_;
        emit countChanged();
        return;
    }
    // One second after the count reached 0.
    timer_.cancel();
    if (!timedOut_) {
        timedOut_ = true;
        if (onTimeout_) onTimeout_();
    }
}

QCoro::Task<TimedActionDialog::Choice> TimedActionDialog::show() {
    timer_.startPeriodic(1000, [this] { tick(); });
    QPointer<TimedActionDialog> self(this);
    auto open = Dialogs::instance().open(QStringLiteral("timedAction"),
                                         {{QStringLiteral("action"), QVariant::fromValue<QObject*>(this)}});
    const QVariant result = co_await open;
    // The object may be destroyed while the dialog is open, so its timer is touched only if it
    // still exists.
    if (self) timer_.cancel();
    // Any result other than "left" counts as the right button.
    co_return result.toString() == QLatin1String("left") ? Choice::left : Choice::right;
}

} // namespace lingora
