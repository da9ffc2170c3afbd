// A non-dismissible dialog with two actions whose right button counts down once a second; one
// second after the count has reached 0 its time-out action runs once, and the dialog stays open
// until one of its buttons is pressed.
#pragma once

#include "clock.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>

namespace lingora {

class TimedActionDialog : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString message READ message CONSTANT)
    Q_PROPERTY(QString leftLabel READ leftLabel CONSTANT)
    Q_PROPERTY(QString rightLabel READ rightLabel NOTIFY countChanged)
    Q_PROPERTY(int remaining READ remaining NOTIFY countChanged)

  public:
    enum class Choice { left, right };

    TimedActionDialog(QString title, QString message, QString leftLabel, QString rightBase, int seconds,
                      std::function<void()> onTimeout);

    // Shows the dialog and completes with the button pressed.
    QCoro::Task<Choice> show();

    QString title() const { return title_; }
    QString message() const { return message_; }
    QString leftLabel() const { return leftLabel_; }
    // "<base> (<n>)" while counting, the plain base at 0.
    QString rightLabel() const;
    int remaining() const { return remaining_; }
    bool timedOut() const { return timedOut_; }

  signals:
    void countChanged();

  private:
    void tick();

    QString title_, message_, leftLabel_, rightBase_;
    int remaining_;
    bool timedOut_ = false;
    std::function<void()> onTimeout_;
    Timer timer_;
};

} // namespace lingora
