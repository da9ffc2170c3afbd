// The route table and the navigation stack; the root's StackView mirrors it.
#pragma once

#include "completion.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <vector>

class QQmlEngine;
class QJSEngine;

namespace lingora {

struct Route {
    QString name;
    QString component;     // QML file under qrc:/qt/qml/Lingora/, empty while the screen is not built
    bool fade = false;     // fade-in transition
    bool backSwipe = true; // false: the back gesture is disabled
};

class Router : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString currentRoute READ currentRoute NOTIFY stackChanged)
    Q_PROPERTY(int depth READ depth NOTIFY stackChanged)
    Q_PROPERTY(QString initialRoute READ initialRouteName CONSTANT)

  public:
    static inline const QString initialRoute = QStringLiteral("/home");

    static Router& instance();
    static Router* create(QQmlEngine*, QJSEngine*);
    static const std::vector<Route>& routes();
    static const Route* find(const QString& name);
    // The component a route shows: its screen, or the placeholder of a screen still to come.
    static QUrl componentFor(const QString& name);

    Q_INVOKABLE QUrl screenFor(const QString& route) const { return componentFor(route); }
    QString initialRouteName() const { return initialRoute; }

    // Opens a route on top of the stack; unknown routes are logged and ignored.
    Q_INVOKABLE void push(const QString& route, const QVariantMap& params = {});
    // Opens a route and completes when it has been left again.
    QCoro::Task<void> pushAndWait(QString route, QVariantMap params = {});
    // Leaves the top route (never the initial one).
    Q_INVOKABLE void pop();
    // Starts over with the initial route only.
    Q_INVOKABLE void reset();

    QString currentRoute() const { return stack_.empty() ? initialRoute : stack_.back().name; }
    int depth() const { return int(stack_.size()) + 1; }
    QVariantMap currentParams() const { return stack_.empty() ? QVariantMap() : stack_.back().params; }
    QStringList stack() const;

  signals:
    void pushed(const QString& route, const QUrl& component, const QVariantMap& params, bool fade);
    void popped();
    void stackChanged();

  private:
    // Only instance() makes one (QML would otherwise construct a second one of its own).
    Router() = default;
    struct Entry {
        QString name;
        QVariantMap params;
        Completion<bool> left;
    };
    std::vector<Entry> stack_; // above the initial route
};

} // namespace lingora
