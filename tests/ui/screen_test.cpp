/*
 * Loads one QML screen inside the application frame and lets tests drive and inspect it by object
 * name. show() builds the engine and window that the lookups, simulated input and layout checks
 * work on, so it comes before them. The click, swipe and text helpers look up their item, act on
 * it and call pump(), so the scene has had events delivered when they return. Virtual time is used
 * while the clock pointer is set; useRealTime() clears it, and pump(), waitFor() and settleScene()
 * branch on that.
 */
#include "screen_test.h"

#include "find_item.h"
#include "layout_check.h"

#include "app_global.h"
#include "config.h"
#include "dialogs.h"
#include "notice_center.h"
#include "paths.h"
#include "router.h"
#include "settings.h"
#include "storage.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlProperty>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>

// Statically linked QML plugins need a reference from the executable, or the imports in show()
// would not resolve.
Q_IMPORT_QML_PLUGIN(Lingora_UiPlugin)
Q_IMPORT_QML_PLUGIN(Lingora_AppPlugin)

namespace lingora::test {

void ScreenTest::SetUp() {
    RuntimeTest::SetUp();
    notices = nullptr; // the real notice center draws the notices of screen tests
    NoticeCenter::installed();
    // The raw pointer is taken before the move, which leaves the unique_ptr empty. It does not own
    // the fake; the same holds for the three below.
    auto c = std::make_unique<FakeClipboard>();
    clipboard = c.get();
    UiServices::setClipboard(std::move(c));
    auto u = std::make_unique<FakeUrlLauncher>();
    urls = u.get();
    UiServices::setUrlLauncher(std::move(u));
    auto s = std::make_unique<FakeShare>();
    share = s.get();
    UiServices::setShare(std::move(s));
    auto m = std::make_unique<FakeMicrophone>();
    microphone = m.get();
    UiServices::setMicrophone(std::move(m));
}

void ScreenTest::TearDown() {
    // Rows released by a model reset may still be animating: let their deferred deletions run
    // while the engine is alive.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The window goes before the engine that its QML objects depend on. If show() never ran, this
    // deletes a null pointer, which does nothing.
    delete window.data();
    engine.reset();
    QCoreApplication::processEvents();
    RuntimeTest::TearDown();
}

QQuickWindow* ScreenTest::show(const QString& screen, const QVariantMap& params, QSize size) {
    if (window) {
        Dialogs::instance().closeAll();
        Runtime::notices().removeAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // This also clears the QPointer, so after a failed load below, item() and object() return
        // null.
        delete window.data();
    }
    engine = std::make_unique<QQmlEngine>();
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    // Set before create(), because the binding of initialParams is evaluated there.
    engine->rootContext()->setContextProperty(QStringLiteral("screenTestParams"), params);
    const QString url = QStringLiteral("qrc:/qt/qml/Lingora/") + screen;
    QQmlComponent component(engine.get());
    component.setData(
        QStringLiteral("import QtQuick\nimport QtQuick.Controls\nimport Lingora.Ui\nimport Lingora.App\n"
                       "ApplicationWindow { visible: true; width: %1; height: %2\n"
                       "  AppFrame { objectName: \"appFrame\"; anchors.fill: parent\n"
                       "    initialScreen: \"%3\"; initialParams: screenTestParams } }\n")
            .arg(size.width())
            .arg(size.height())
            .arg(url)
            .toUtf8(),
        QUrl());
    auto* obj = component.create(engine->rootContext());
    if (!obj) {
        ADD_FAILURE() << component.errorString().toStdString();
        return nullptr;
    }
    window = qobject_cast<QQuickWindow*>(obj);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    pump();
    return window;
}

QQuickItem* ScreenTest::item(const QString& name) const {
    if (!window) return nullptr;
    if (auto* found = findItem(rootItem(window), name)) return found;
    return window->findChild<QQuickItem*>(name);
}

QObject* ScreenTest::object(const QString& name) const {
    if (!window) return nullptr;
    if (auto* found = item(name)) return found;
    return window->findChild<QObject*>(name);
}

QVariant ScreenTest::property(const QString& name, const char* prop) const {
    auto* o = object(name);
    if (!o) {
        // Records a failure without stopping the test; the caller gets an invalid QVariant, which
        // text() turns into an empty string.
        ADD_FAILURE() << "no object named " << name.toStdString();
        return {};
    }
    return o->property(prop);
}

bool ScreenTest::shown(const QString& name) const {
    auto* i = item(name);
    return i && i->isVisible() && i->opacity() > 0;
}

void ScreenTest::clickItem(QQuickItem* target, QPointF offset) {
    ASSERT_NE(target, nullptr);
    // The offset is added in the item's own coordinates before mapping: on a 100 by 40 item, (-40,
    // 0) clicks the local point (10, 20).
    const QPointF at = target->mapToScene(QPointF(target->width() / 2, target->height() / 2) + offset);
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at.toPoint());
    pump();
}

void ScreenTest::click(const QString& name, QPointF offset) {
    auto* target = item(name);
    ASSERT_NE(target, nullptr) << "no item named " << name.toStdString();
    clickItem(target, offset);
}

void ScreenTest::swipe(const QString& name, qreal dx) {
    auto* target = item(name);
    ASSERT_NE(target, nullptr) << "no item named " << name.toStdString();
    const QPoint start = target->mapToScene(QPointF(target->width() * 0.6, target->height() / 2)).toPoint();
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, start);
    // Splitting the drag lets handlers see a movement pass their drag threshold: dx = -120 moves
    // to -12, -24 and so on to -120, where the button is released.
    const int steps = 10;
    for (int i = 1; i <= steps; ++i) {
        QTest::mouseMove(window, start + QPoint(int(dx * i / steps), 0), 5);
    }
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, start + QPoint(int(dx), 0));
    pump();
}

void ScreenTest::typeText(const QString& name, const QString& text) {
    auto* target = item(name);
    ASSERT_NE(target, nullptr) << "no item named " << name.toStdString();
    // Replaces the whole text without key events, so signals for user edits, such as textEdited,
    // do not fire.
    target->setProperty("text", text);
    pump();
}

void ScreenTest::fillClientIdentity() {
    AppGlobal& g = Settings::global();
    g.rpcEndpointsRefreshed(config::rpcEndpoints());
    g.storedAccountRead(Settings::storage().getLocalID(), g.identifier(), g.deviceInfo());
    g.appVersionRead(QStringLiteral("0.1.0:1"));
    g.platformDescribed(QStringLiteral("linux:test"), QStringLiteral("未知"));
    g.storedDeviceIdRead(QString());
}

void ScreenTest::blockPreferences() {
    // The result is ignored: the lookup makes the preferences load while the file is still there.
    Settings::storage().preferences().contains(QStringLiteral("loaded"));
    QFile::remove(paths::preferencesFile());
    // mkpath() creates a folder under the file's own name, which works only once the file is gone.
    ASSERT_TRUE(QDir().mkpath(paths::preferencesFile()));
}

QString ScreenTest::toastText() const {
    return NoticeCenter::installed().toastText();
}

void ScreenTest::useRealTime() {
    Runtime::setClock(std::make_unique<RealClock>());
    clock = nullptr;
}

bool ScreenTest::waitFor(const std::function<bool()>& condition, int limitMs) {
    QElapsedTimer t;
    t.start();
    // The limit counts wall time, while each round moves the virtual clock by 10 ms, so the two
    // can drift apart. The condition is evaluated again after the loop, so it must give the same
    // answer when asked twice.
    while (!condition() && t.elapsed() < limitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (clock) clock->advance(10);
    }
    return condition();
}

void ScreenTest::pump(qint64 ms) {
    QCoreApplication::processEvents();
    if (!clock) {
        waitFor([] { return false; }, int(ms));
        QCoreApplication::processEvents();
        return;
    }
    clock->advance(0);
    // Events are delivered after each step, so work started by one step can react before the next.
    // Time is rounded up to whole steps: pump(25) advances 30 ms, and pump(0) skips the loop.
    for (qint64 t = 0; t < ms; t += 10) {
        clock->advance(10);
        QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
}

void ScreenTest::settleScene(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Advancing by 0 leaves virtual time where it is while the scene's animations run on wall
        // time.
        if (clock) clock->advance(0);
    }
}

void ScreenTest::focusWindow() {
    if (!window || QGuiApplication::focusWindow() == window) return;
    window->requestActivate();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
}

void ScreenTest::pressKey(Qt::Key key) {
    focusWindow();
    QTest::keyClick(window.data(), key);
    pump();
}

namespace {

// Searches depth first from the last painted child back, so the item drawn on top wins. A point
// outside a clipping item rules out its whole subtree; without clipping the children are still
// searched, as they may reach beyond their parent. An item that paints nothing is passed over, and
// the search goes on to what lies beneath it.
QQuickItem* topmostIn(QQuickItem* item, QPointF scenePoint) {
    if (!drawn(item)) return nullptr;
    const bool inside = sceneRect(item).contains(scenePoint);
    if (item->clip() && !inside) return nullptr;
    const auto children = paintOrder(item);
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if (auto* hit = topmostIn(*it, scenePoint)) return hit;
    return inside && paints(item) ? item : nullptr;
}

} // namespace

QQuickItem* ScreenTest::topmostAt(QPointF scenePoint) const {
    return window ? topmostIn(rootItem(window), scenePoint) : nullptr;
}

void ScreenTest::expectFits(const QString& what) const {
    const QStringList found = overflows();
    EXPECT_TRUE(found.isEmpty()) << what.toStdString() << " at " << window->width() << "×" << window->height()
                                 << ":\n  " << found.join(QStringLiteral("\n  ")).toStdString();
}

void ScreenTest::expectScrolls(const QString& name) const {
    auto* list = item(name);
    ASSERT_NE(list, nullptr) << "no item named " << name.toStdString();
    // Checked by class name, which also accepts derived types such as ListView and needs no
    // private Qt header.
    ASSERT_TRUE(list->inherits("QQuickFlickable")) << name.toStdString();
    EXPECT_GT(list->property("contentHeight").toReal(), list->height())
        << name.toStdString() << " holds long content";
    EXPECT_TRUE(list->property("interactive").toBool()) << name.toStdString();
    // Half a pixel of tolerance absorbs fractional positions: in a window 360 wide, edges from
    // -0.5 to 360.5 pass.
    EXPECT_TRUE(QRectF(0, 0, window->width(), window->height())
                    .adjusted(-0.5, -0.5, 0.5, 0.5)
                    .contains(sceneRect(list)))
        << name.toStdString() << " lies inside the window";
}

void ScreenTest::expectWhollyShown(const QString& name, const QString& viewport) const {
    auto* target = item(name);
    // Without a window item() returns null, so this stops the check before window is dereferenced.
    ASSERT_TRUE(target && target->isVisible()) << "no visible item named " << name.toStdString();
    const QRectF rect = sceneRect(target);
    EXPECT_TRUE(QRectF(0, 0, window->width(), window->height()).adjusted(-0.5, -0.5, 0.5, 0.5).contains(rect))
        << name.toStdString() << " lies inside the window";
    if (viewport.isEmpty()) return;
    auto* view = item(viewport);
    ASSERT_NE(view, nullptr) << "no item named " << viewport.toStdString();
    EXPECT_TRUE(sceneRect(view).adjusted(-0.5, -0.5, 0.5, 0.5).contains(rect))
        << name.toStdString() << " is seen in " << viewport.toStdString() << " without scrolling";
}

QStringList ScreenTest::overflows() const {
    return windowOverflows(window);
}

} // namespace lingora::test
