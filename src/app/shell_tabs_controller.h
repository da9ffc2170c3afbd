// The two-tab shell of the main route: home and me, and the device registration after it appears.
#pragma once

#include "clock.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

namespace lingora {

class ShellTabsController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY currentIndexChanged)

  public:
    static constexpr int homeTab = 0;
    static constexpr int meTab = 1;
    static constexpr qint64 registrationDelayMs = 200;

    using QObject::QObject;

    void classBegin() override {}
    void componentComplete() override { start(); }
    // Schedules the device registration (once).
    void start();

    int currentIndex() const { return index_; }
    // A tap on a tab item; the tab already shown ignores it.
    Q_INVOKABLE void select(int index);

    // Registers the device; a 401 answer signs the installation out, a failed call is only logged.
    static QCoro::Task<void> registerDevice();

  signals:
    void currentIndexChanged();

  private:
    Timer registration_;
    int index_ = homeTab;
    bool started_ = false;
};

} // namespace lingora
