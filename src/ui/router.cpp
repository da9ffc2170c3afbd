/*
 * Keeps the routes opened above the initial one in a vector and reports changes to the view
 * through signals. push() looks the name up in the route table, adds an entry and emits pushed
 * with the component to load. pop() removes the top entry and completes it, which ends a
 * pushAndWait() on that route.
 */
#include "router.h"
#include "service_slot.h"

#include "logging.h"
#include "runtime.h"

#include <QJSEngine>

namespace lingora {

Router& Router::instance() {
    static ServiceSlot<Router> slot([] { return std::unique_ptr<Router>(new Router()); });
    return slot.get();
}

Router* Router::create(QQmlEngine*, QJSEngine*) {
    auto* r = &instance();
    QJSEngine::setObjectOwnership(r, QJSEngine::CppOwnership);
    return r;
}

const std::vector<Route>& Router::routes() {
    static const std::vector<Route> table = {
        {QStringLiteral("/home"), QStringLiteral("App/BookstoreScaffold.qml"), true, true},
        {QStringLiteral("/me"), QStringLiteral("App/BookstoreScaffold.qml"), true, true},
        {QStringLiteral("/transcribe"), QStringLiteral("Session/TranscribePage.qml"), false, false},
        {QStringLiteral("/record_screen_transcribe"),
         QStringLiteral("Session/RecordScreenTranscribePage.qml"), false, false},
        {QStringLiteral("/image_screen_transcribe"), QStringLiteral("Session/ImageScreenTranscribePage.qml"),
         false, false},
        {QStringLiteral("/note_view"), QStringLiteral("Notes/NoteViewPage.qml"), false, true},
        {QStringLiteral("/account"), QStringLiteral("Account/AccountPage.qml"), false, true},
        {QStringLiteral("/net_check"), QStringLiteral("Network/NetCheckPage.qml"), false, true},
        {QStringLiteral("/ai_summary"), QStringLiteral("Notes/AiSummaryPage.qml"), false, true},
        {QStringLiteral("/vision"), QStringLiteral("Vision/VisionPage.qml"), false, true},
        {QStringLiteral("/more"), QStringLiteral("App/MorePage.qml"), false, true},
        {QStringLiteral("/networkSelectionPage"), QStringLiteral("Network/NetworkSelectionPage.qml"), false,
         true},
    };
    return table;
}

// Returns a pointer into the static table, valid until the program ends, or null for an unknown
// name.
const Route* Router::find(const QString& name) {
    for (const auto& r : routes())
        if (r.name == name) return &r;
    return nullptr;
}

QUrl Router::componentFor(const QString& name) {
    const Route* r = find(name);
    if (!r) return {};
    const QString file = r->component.isEmpty() ? QStringLiteral("Ui/PendingScreen.qml") : r->component;
    return QUrl(QStringLiteral("qrc:/qt/qml/Lingora/") + file);
}

void Router::push(const QString& route, const QVariantMap& params) {
    const Route* r = find(route);
    if (!r) {
        qCWarning(lcApp).noquote() << "unknown route" << route;
        return;
    }
    QVariantMap withName = params;
    // Replaces a "route" key the caller may have passed. This map goes out with the signal, while
    // the stack entry keeps the params as given.
    withName.insert(QStringLiteral("route"), route);
    stack_.push_back(Entry{route, params, Completion<bool>()});
    emit stackChanged();
    emit pushed(route, componentFor(route), withName, r->fade);
}

QCoro::Task<void> Router::pushAndWait(QString route, QVariantMap params) {
    push(route, params);
    // push() ignores an unknown route, and such a name is never on top, so there is nothing to
    // wait for.
    if (stack_.empty() || stack_.back().name != route) co_return;
    auto waiter = stack_.back().left.wait();
    co_await waiter;
}

void Router::pop() {
    if (stack_.empty()) return;
    // Copied out because pop_back() destroys the entry. It is completed last, after both signals,
    // so the waiter continues with the route already gone.
    auto left = stack_.back().left;
    stack_.pop_back();
    emit stackChanged();
    emit popped();
    left.complete(true);
}

void Router::reset() {
    while (!stack_.empty())
        pop();
}

QStringList Router::stack() const {
    // The initial route is not in stack_: with /account and /net_check open this gives /home,
    // /account, /net_check, and depth() is 3.
    QStringList names{initialRoute};
    for (const auto& e : stack_)
        names << e.name;
    return names;
}

} // namespace lingora
