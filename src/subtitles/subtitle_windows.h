// The application's secondary windows (the floating subtitle window): each is a frameless,
// always-on-top top-level window with a QML engine of its own that shares nothing with the main
// window's; the main window reaches it only through methods called by name, delivered as queued
// calls in arrival order.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <map>

class QQuickWindow;

namespace lingora {

class SubtitleWindows : public QObject {
    Q_OBJECT

  public:
    // Handles a method called from another window; its answer goes back to the caller.
    using Handler = std::function<QVariant(const QString& method, const QVariant& arguments)>;

    static inline const QUrl screen =
        QUrl(QStringLiteral("qrc:/qt/qml/Lingora/Subtitles/SubtitleWindow.qml"));

    static SubtitleWindows& instance();
    ~SubtitleWindows() override;

    // Creates a hidden window running the subtitle screen with this argument and returns its id
    // (new for every window, never reused). Throws AppError when the screen cannot be loaded.
    int create(const QString& argument);
    // The ids of the windows now open (created and not closed), oldest first.
    QList<int> ids() const;
    bool isOpen(int id) const { return windows_.count(id) > 0; }

    // Frame, title, show and close of an open window; false when no such window is open.
    bool setFrame(int id, const QRect& frame);
    bool setTitle(int id, const QString& title);
    bool show(int id);
    // Tells the window's screen it is being closed ("windowClose"), then closes it.
    bool close(int id);

    // Calls a method of an open window's screen; queued, so it runs on a later turn of the event
    // loop. A window whose screen has not registered a handler yet answers nothing. Throws AppError
    // when the window is not open (or closes before the call arrives).
    QCoro::Task<QVariant> invokeMethod(int id, QString method, QVariant arguments = {});

    // Registered by a window's screen (empty handler: removed).
    void setMethodHandler(int id, Handler handler);

    // The window itself, for tests and the standalone start.
    QQuickWindow* window(int id) const;

  signals:
    // A window was created or closed.
    void windowsChanged();

  private:
    friend class SubtitleView;
    SubtitleWindows() = default;
    // The window has been closed, by close() or by the user through the window system.
    void closed(int id);

    struct Entry {
        QPointer<QQuickWindow> window;
        Handler handler;
    };
    int nextId_ = 1;
    std::map<int, Entry> windows_;
};

} // namespace lingora
