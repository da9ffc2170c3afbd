/*
 * Creates, looks up and tears down the subtitle windows, keyed by id. The map windows_ is the
 * single record: an id counts as open exactly while it has an entry. close() and a window's own
 * Close event both lead to closed(), which removes the entry first, so the second arrival does
 * nothing. Calls by name look the id up again when they are delivered, because the window may have
 * closed since they were queued.
 */
#include "subtitle_windows.h"

#include "app_error.h"
#include "completion.h"
#include "logging.h"
#include "service_slot.h"

#include <QQmlEngine>
#include <QQuickView>
#include <QSurfaceFormat>

namespace lingora {

// A subtitle window; the window system's close (or the close glyph's) ends up in closed().
class SubtitleView final : public QQuickView {
  public:
    SubtitleView(SubtitleWindows* owner, int id) : owner_(owner), id_(id) {}

  protected:
    bool event(QEvent* e) override {
        // Runs before the base class handles the event. closed() only schedules the deletion, so
        // this view still exists for the next line.
        if (e->type() == QEvent::Close && owner_) owner_->closed(id_);
        return QQuickView::event(e);
    }

  private:
    QPointer<SubtitleWindows> owner_;
    int id_;
};

SubtitleWindows& SubtitleWindows::instance() {
    // Uses new because the constructor is private and make_unique could not reach it.
    static ServiceSlot<SubtitleWindows> slot(
        [] { return std::unique_ptr<SubtitleWindows>(new SubtitleWindows()); });
    return slot.get();
}

SubtitleWindows::~SubtitleWindows() {
    // A controller destroyed along with its window may call setMethodHandler during this loop.
    // That only assigns to an existing entry, so the iteration stays valid.
    for (auto& [id, entry] : windows_)
        delete entry.window.data();
}

int SubtitleWindows::create(const QString& argument) {
    // A failed creation uses up its number too: if window 2 cannot load, the next one is 3.
    const int id = nextId_++;
    auto* view = new SubtitleView(this, id);
    view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    view->setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // The transparent background needs an alpha channel, and the format has to be set before the
    // native window exists.
    QSurfaceFormat format = view->format();
    format.setAlphaBufferSize(8);
    view->setFormat(format);
    view->setColor(Qt::transparent);
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    view->setMinimumSize(QSize(200, 90));
    // Has to precede setSource, which creates the root object and gives it these values.
    view->setInitialProperties({{QStringLiteral("windowId"), id}, {QStringLiteral("argument"), argument}});
    // Known before the screen loads, so that its controller can register while it is created.
    windows_[id] = Entry{view, {}};
    view->setSource(screen);
    // The errors are read before the view is deleted, and the entry goes first so that nothing can
    // look up a dying window. windowsChanged is not emitted, as this window was never announced.
    if (view->status() != QQuickView::Ready) {
        QStringList errors;
        for (const auto& e : view->errors())
            errors << e.toString();
        windows_.erase(id);
        delete view;
        throw AppError(QStringLiteral("Error: the subtitle window cannot be shown: ") +
                       errors.join(QStringLiteral("; ")));
    }
    emit windowsChanged();
    return id;
}

QList<int> SubtitleWindows::ids() const {
    QList<int> out;
    // The map is sorted by id and ids only grow, which gives the oldest-first order.
    for (const auto& [id, entry] : windows_)
        out << id;
    return out;
}

QQuickWindow* SubtitleWindows::window(int id) const {
    const auto it = windows_.find(id);
    return it == windows_.end() ? nullptr : it->second.window.data();
}

bool SubtitleWindows::setFrame(int id, const QRect& frame) {
    auto* w = window(id);
    if (!w) return false;
    w->setGeometry(frame);
    return true;
}

bool SubtitleWindows::setTitle(int id, const QString& title) {
    auto* w = window(id);
    if (!w) return false;
    w->setTitle(title);
    return true;
}

bool SubtitleWindows::show(int id) {
    auto* w = window(id);
    if (!w) return false;
    if (!w->isVisible()) w->show();
    return true;
}

bool SubtitleWindows::close(int id) {
    // Guarded because closed() runs the screen's handler and emits a signal, and either may
    // destroy the window. The Close event sent by w->close() then finds no entry, so the handler
    // is not told twice.
    QPointer<QQuickWindow> w = window(id);
    if (!w) return false;
    closed(id);
    if (w) w->close();
    return true;
}

void SubtitleWindows::closed(int id) {
    const auto it = windows_.find(id);
    if (it == windows_.end()) return;
    // Moved out and erased before the handler runs, so code it calls already sees the window as
    // not open. deleteLater is needed because this can be running inside the view's own event().
    Entry entry = std::move(it->second);
    windows_.erase(it);
    if (entry.handler) entry.handler(QStringLiteral("windowClose"), QVariant());
    if (entry.window) entry.window->deleteLater();
    emit windowsChanged();
}

void SubtitleWindows::setMethodHandler(int id, Handler handler) {
    // An unknown id is ignored, so a controller that outlives its entry can still unregister.
    const auto it = windows_.find(id);
    if (it != windows_.end()) it->second.handler = std::move(handler);
}

QCoro::Task<QVariant> SubtitleWindows::invokeMethod(int id, QString method, QVariant arguments) {
    if (!isOpen(id)) throw AppError(QStringLiteral("Error: no subtitle window %1").arg(id));
    // Whether the call reached an open window, and its answer.
    Completion<std::pair<bool, QVariant>> done;
    QMetaObject::invokeMethod(
        this,
        [this, id, method, arguments, done] {
            const auto it = windows_.find(id);
            if (it == windows_.end()) {
                done.complete({false, QVariant()});
                return;
            }
            // A copy, because the handler may close its window or replace itself, which would
            // destroy the stored function while it is running.
            const Handler handler = it->second.handler;
            done.complete({true, handler ? handler(method, arguments) : QVariant()});
        },
        Qt::QueuedConnection);
    auto waiter = done.wait();
    const auto answer = co_await waiter;
    // The flag separates a window that closed in the meantime from one that answered with an empty
    // value.
    if (!answer.first) throw AppError(QStringLiteral("Error: subtitle window %1 was closed").arg(id));
    co_return answer.second;
}

} // namespace lingora
