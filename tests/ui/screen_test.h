// Screen tests: a QML screen inside the application frame (route stack, dialog host, notice
// overlay) in an offscreen window, with fake desktop services and virtual time.
#pragma once

#include "test_support.h"
#include "ui_services.h"

#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

namespace lingora::test {

class FakeClipboard final : public Clipboard {
  public:
    void setText(const QString& t) override { text = t; }
    QString readText() override { return text; }
    QString text;
};

class FakeUrlLauncher final : public UrlLauncher {
  public:
    bool canLaunch(const QUrl& url) override {
        return url.isValid() && !url.isEmpty() && !url.scheme().isEmpty();
    }
    bool launch(const QUrl& url) override {
        if (!canLaunch(url)) return false;
        opened << url;
        return true;
    }
    QList<QUrl> opened;
};

class FakeShare final : public Share {
  public:
    void shareText(const QString& text, QPointF a) override {
        texts << text;
        anchor = a;
    }
    void shareFile(const QString& path, const QString&) override { files << path; }
    QStringList texts;
    QStringList files;
    QPointF anchor;
};

class FakeMicrophone final : public MicrophonePermission {
  public:
    QCoro::Task<bool> hasInput() override { co_return input; }
    QCoro::Task<bool> isGranted() override { co_return granted; }
    QCoro::Task<bool> request() override {
        ++requests;
        granted = grantOnRequest;
        co_return granted;
    }
    bool input = true;
    bool granted = true;
    bool grantOnRequest = true;
    int requests = 0;
};

class ScreenTest : public RuntimeTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Shows the screen (a qrc URL under qrc:/qt/qml/Lingora/) as the first route of the frame, in a
    // new window that replaces the one shown before.
    QQuickWindow* show(const QString& screen, const QVariantMap& params = {}, QSize size = {360, 690});
    // Items and objects by objectName, searched through the whole window (dialogs and sheets too).
    QQuickItem* item(const QString& name) const;
    QObject* object(const QString& name) const;
    template <typename T> T* controller(const QString& name) const { return qobject_cast<T*>(object(name)); }
    QVariant property(const QString& name, const char* prop) const;
    // Whether the item and its ancestors are visible.
    bool shown(const QString& name) const;
    QString text(const QString& name) const { return property(name, "text").toString(); }

    // Simulated input at an item's centre (or at an offset from it).
    void click(const QString& name, QPointF offset = {});
    void clickItem(QQuickItem* target, QPointF offset = {});
    // Presses on the item, moves by dx in steps and releases.
    void swipe(const QString& name, qreal dx);
    void typeText(const QString& name, const QString& text);

    // Advances virtual time by ms in 10 ms steps, letting Qt deliver events after each step.
    void pump(qint64 ms = 0);
    // Switches the runtime to the real clock (for tests against a real server); pump() then only
    // lets events through.
    void useRealTime();
    // The identity start-up fills in, as requests against a real server need it (not signed in).
    void fillClientIdentity();
    // Lets events through until the condition holds or limitMs of wall time have passed.
    bool waitFor(const std::function<bool()>& condition, int limitMs = 15'000);
    // Lets real-time work of the scene (QML timers, animations) run for ms of wall time.
    void settleScene(int ms = 50);
    // From now on the preferences file cannot be written (a folder takes its place); what it held
    // stays loaded, so reads still answer.
    void blockPreferences();
    // The text of the toast the notice overlay shows now.
    QString toastText() const;
    // Makes the window the focus window, as key events and shortcuts need it.
    void focusWindow();
    void pressKey(Qt::Key key);

    // The item a user sees at a point of the window: the topmost visible item that paints there.
    QQuickItem* topmostAt(QPointF scenePoint) const;
    // What a user of this window size would miss: visible parts that paint outside the window, and
    // texts that do not fit their box. Content inside a Flickable counts through the Flickable
    // (it scrolls), and a clipped item only with its part inside the clip.
    QStringList overflows() const;
    // No overflow at all; `what` names the screen in a failure.
    void expectFits(const QString& what) const;
    // The item is a Flickable inside the window whose content is taller than it and scrolls.
    void expectScrolls(const QString& name) const;
    // The item is seen whole without scrolling: inside the window, and inside the viewport item
    // (a list it sits in) when one is named.
    void expectWhollyShown(const QString& name, const QString& viewport = {}) const;

    FakeClipboard* clipboard = nullptr;
    FakeUrlLauncher* urls = nullptr;
    FakeShare* share = nullptr;
    FakeMicrophone* microphone = nullptr;
    std::unique_ptr<QQmlEngine> engine;
    QPointer<QQuickWindow> window;
};

} // namespace lingora::test
