/*
 * Brings up the Qt Quick application and runs its event loop. The entry function sets the
 * application's names and style, installs the network services, then creates the QML engine and
 * spawns a coroutine that waits for system initialisation before loading the main window. Locals
 * are destroyed in reverse order, so the engine goes before the gRPC scope, and both before the
 * application object.
 */
#include "app_entry.h"

#include "async.h"
#include "grpc_runtime.h"
#include "logging.h"
#include "notice_center.h"
#include "startup.h"
#include "startup_network.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Lingora_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Lingora_NotesPlugin)
Q_IMPORT_QML_PLUGIN(Lingora_AccountPlugin)
Q_IMPORT_QML_PLUGIN(Lingora_SessionPlugin)

namespace {

QCoro::Task<void> startMainWindow(QQmlApplicationEngine* engine) {
    auto init = lingora::settle(lingora::systemInit());
    auto outcome = co_await init;
    if (outcome.error) {
        qCCritical(lcApp).noquote() << "start-up failed:" << outcome.errorText();
        QCoreApplication::exit(1);
        co_return;
    }
    engine->load(QUrl(QStringLiteral("qrc:/qt/qml/Lingora/Shell/Main.qml")));
    // load() returns nothing, so a broken QML file shows only as an empty root list.
    if (engine->rootObjects().isEmpty()) QCoreApplication::exit(1);
}

} // namespace

int lingora_app_main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Lingora"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Lingora"));
    QQuickStyle::setStyle(QStringLiteral("Basic"));

    // The program name is dropped; a missing or non-numeric window id reads as 0.
    const QStringList args = app.arguments().mid(1);
    if (!args.isEmpty() && args.first() == QLatin1String("multi_window")) {
        const int windowId = args.value(1).toInt();
        qCWarning(lcApp) << "subtitle window" << windowId << "is not part of this build";
        return 0;
    }

    lingora::installNetworkServices();
    lingora::NoticeCenter::installed();
    // Declared before the engine, so it shuts gRPC down after the screens are gone.
    lingora::GrpcRuntime::Scope grpc([] { lingora::Runtime::reset(); });
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    lingora::spawn(startMainWindow(&engine));
    return app.exec();
}
