// Dialogs and bottom sheets opened from C++ and awaited for their result. The root's dialog host
// (QML) creates the component named by the kind and reports its result with finish().
#pragma once

#include "completion.h"

#include <QCoro/QCoroTask>
#include <QJSValue>
#include <QObject>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <map>

class QQmlEngine;
class QJSEngine;

namespace lingora {

class Dialogs : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int openCount READ openCount NOTIFY openCountChanged)

  public:
    static Dialogs& instance();
    static Dialogs* create(QQmlEngine*, QJSEngine*);

    // The QML component that shows a kind of dialog ("login", "picker", ...); empty when unknown.
    static QUrl componentFor(const QString& kind);

    // Opens a dialog and waits until it is closed; its result, or an invalid QVariant when it was
    // dismissed without one. An unknown kind yields an invalid QVariant at once.
    QCoro::Task<QVariant> open(QString kind, QVariantMap properties = {});

    // Opens a dialog from QML; onResult, when given, is called with its result (a text, number or
    // flag; undefined when it was dismissed).
    Q_INVOKABLE void show(const QString& kind, const QVariantMap& properties = {},
                          const QJSValue& onResult = QJSValue());
    // Whether this build has a dialog of that kind.
    Q_INVOKABLE bool has(const QString& kind) const { return !componentFor(kind).isEmpty(); }
    // Called by the dialog host when a dialog has closed (any number of times; the first counts).
    Q_INVOKABLE void finish(int id, const QVariant& result);
    // Closes every open dialog, as when the window's overlay layer is cleared.
    Q_INVOKABLE void closeAll();

    int openCount() const { return int(open_.size()); }
    // The kinds of the dialogs now open, oldest first (for tests and logs).
    QStringList openKinds() const;
    // The id of the newest open dialog of a kind, or -1.
    int newest(const QString& kind) const;

  signals:
    void openRequested(int id, const QString& kind, const QUrl& component, const QVariantMap& properties);
    void closeRequested(int id);
    void openCountChanged();

  private:
    // Only instance() makes one (QML would otherwise construct a second one of its own).
    Dialogs() = default;
    struct Entry {
        QString kind;
        Completion<QVariant> done;
    };
    int nextId_ = 1;
    std::map<int, Entry> open_;
};

} // namespace lingora
