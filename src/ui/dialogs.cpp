/*
 * Keeps the open dialogs in a map from id to kind and completion. open() registers an entry, asks
 * the host through openRequested to show the component, and suspends; finish() with the same id
 * removes the entry and hands the result to the waiter. show() wraps open() for a JavaScript
 * callback, and closeAll() finishes whatever is left with an invalid result.
 */
#include "dialogs.h"

#include "async.h"
#include "runtime.h"
#include "service_slot.h"

#include <QJSEngine>

namespace lingora {

Dialogs& Dialogs::instance() {
    static ServiceSlot<Dialogs> slot([] { return std::unique_ptr<Dialogs>(new Dialogs()); });
    return slot.get();
}

Dialogs* Dialogs::create(QQmlEngine*, QJSEngine*) {
    auto* d = &instance();
    // Without this the QML engine would own the object and delete it along with itself, while C++
    // still uses it.
    QJSEngine::setObjectOwnership(d, QJSEngine::CppOwnership);
    return d;
}

QUrl Dialogs::componentFor(const QString& kind) {
    static const std::map<QString, QString> table = {
        {QStringLiteral("login"), QStringLiteral("Account/LoginSheet.qml")},
        {QStringLiteral("picker"), QStringLiteral("Session/TranslationSelectionPicker.qml")},
        {QStringLiteral("languageSheet"), QStringLiteral("Session/LanguageSheet.qml")},
        {QStringLiteral("engineSheet"), QStringLiteral("Session/EngineSheet.qml")},
        {QStringLiteral("timedAction"), QStringLiteral("Session/TimedActionDialog.qml")},
        {QStringLiteral("update"), QStringLiteral("Account/UpdateDialog.qml")},
        {QStringLiteral("about"), QStringLiteral("Account/AboutBox.qml")},
        {QStringLiteral("confirm"), QStringLiteral("Ui/ConfirmDialog.qml")},
        {QStringLiteral("noteMenu"), QStringLiteral("Notes/NoteMenuSheet.qml")},
        {QStringLiteral("rename"), QStringLiteral("Notes/RenameDialog.qml")},
        {QStringLiteral("permission"), QStringLiteral("Notes/PermissionDialog.qml")},
        {QStringLiteral("deregister"), QStringLiteral("Account/DeregisterDialog.qml")},
        {QStringLiteral("liveNetworkStatus"), QStringLiteral("Network/LiveNetworkStatus.qml")},
        {QStringLiteral("choiceSheet"), QStringLiteral("Notes/ChoiceSheet.qml")},
        {QStringLiteral("textEdit"), QStringLiteral("Notes/TextEditDialog.qml")},
        {QStringLiteral("folderPicker"), QStringLiteral("Notes/FolderPickerDialog.qml")},
        {QStringLiteral("aiSummary"), QStringLiteral("Notes/AiWidget.qml")},
        {QStringLiteral("aiRepair"), QStringLiteral("Notes/AiRepairDialog.qml")},
        {QStringLiteral("networkSelection"), QStringLiteral("Network/NetworkSelectionDialog.qml")},
    };
    auto it = table.find(kind);
    if (it == table.end()) return {};
    return QUrl(QStringLiteral("qrc:/qt/qml/Lingora/") + it->second);
}

QCoro::Task<QVariant> Dialogs::open(QString kind, QVariantMap properties) {
    const QUrl url = componentFor(kind);
    if (url.isEmpty()) co_return QVariant();
    const int id = nextId_++;
    Completion<QVariant> done;
    // The entry must exist before openRequested goes out, since a host that answers at once calls
    // finish() with this id. It holds a copy of the completion this coroutine waits on.
    open_.emplace(id, Entry{kind, done});
    emit openCountChanged();
    emit openRequested(id, kind, url, properties);
    auto waiter = done.wait();
    co_return co_await waiter;
}

void Dialogs::show(const QString& kind, const QVariantMap& properties, const QJSValue& onResult) {
    // The values go in as parameters, not captures: a coroutine keeps its parameters in its frame,
    // while captures would vanish with this temporary lambda.
    spawn([](Dialogs* self, QString kind, QVariantMap properties, QJSValue onResult) -> QCoro::Task<void> {
        auto dialog = self->open(kind, properties);
        const QVariant result = co_await dialog;
        if (!onResult.isCallable()) co_return;
        QJSValue value;
        switch (result.metaType().id()) {
        case QMetaType::QString:
            value = QJSValue(result.toString());
            break;
        case QMetaType::Bool:
            value = QJSValue(result.toBool());
            break;
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Double:
            value = QJSValue(result.toDouble());
            break;
        // onResult then gets undefined, both for a dismissed dialog and for a type not listed
        // above, such as a map.
        default:
            break;
        }
        onResult.call({value});
    }(this, kind, properties, onResult));
}

void Dialogs::finish(int id, const QVariant& result) {
    auto it = open_.find(id);
    if (it == open_.end()) return;
    auto done = it->second.done;
    // Erased before completing, so the waiter no longer finds this dialog open, and a second
    // finish() for the id returns early.
    open_.erase(it);
    emit openCountChanged();
    done.complete(result);
}

void Dialogs::closeAll() {
    while (!open_.empty()) {
        const int id = open_.begin()->first;
        emit closeRequested(id);
        // Does nothing if the host already called finish() in answer to closeRequested; otherwise
        // it removes the entry, so the loop can end.
        finish(id, QVariant());
    }
}

QStringList Dialogs::openKinds() const {
    QStringList kinds;
    for (const auto& [id, e] : open_)
        kinds << e.kind;
    return kinds;
}

int Dialogs::newest(const QString& kind) const {
    int found = -1;
    // Ids count upwards and the map is sorted by them, so the last match is the newest: with
    // "confirm" under 2 and 5, the result is 5.
    for (const auto& [id, e] : open_)
        if (e.kind == kind) found = id;
    return found;
}

} // namespace lingora
