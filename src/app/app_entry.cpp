#include "app_entry.h"

#include "async.h"
#include "grpc_runtime.h"
#include "logging.h"
#include "main_window.h"
#include "notice_center.h"
#include "real_quic_path.h"
#include "screen_capture_platform.h"
#include "startup.h"
#include "startup_network.h"
#include "subtitle_windows.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Lingora_UiPlugin)
Q_IMPORT_QML_PLUGIN(Lingora_AppPlugin)
Q_IMPORT_QML_PLUGIN(Lingora_NotesPlugin)
Q_IMPORT_QML_PLUGIN(Lingora_AccountPlugin)
Q_IMPORT_QML_PLUGIN(Lingora_SessionPlugin)
Q_IMPORT_QML_PLUGIN(Lingora_NetworkPlugin)
Q_IMPORT_QML_PLUGIN(Lingora_SubtitlesPlugin)
Q_IMPORT_QML_PLUGIN(Lingora_VisionPlugin)

namespace {

const QUrl mainScreen(QStringLiteral("qrc:/qt/qml/Lingora/App/Main.qml"));

QCoro::Task<void> startMainWindow(QQmlApplicationEngine* engine) {
    // The screens load and compile while start-up runs (its floor of 800 ms included); the engine
    // keeps what they compiled to, so that only the window itself is built once start-up ends.
    auto* warm = new QQmlComponent(engine, mainScreen, QQmlComponent::Asynchronous, engine);
    auto init = lingora::settle(lingora::systemInit());
    auto outcome = co_await init;
    if (outcome.error) {
        qCCritical(lcApp).noquote() << "start-up failed:" << outcome.errorText();
        QCoreApplication::exit(1);
        co_return;
    }
    if (warm->isLoading()) co_await qCoro(warm, &QQmlComponent::statusChanged);
    engine->load(mainScreen);
    warm->deleteLater();
    if (engine->rootObjects().isEmpty()) {
        QCoreApplication::exit(1);
        co_return;
    }
    lingora::presentMainWindow(qobject_cast<QQuickWindow*>(engine->rootObjects().first()));
}

// Without a GPU (no render node), Mesa draws OpenGL in software through LLVM, which holds about
// 100 MB at rest; Qt Quick's own software renderer draws these flat screens for a fraction of that.
// QT_QUICK_BACKEND (or QSG_RHI_BACKEND) still chooses for the user who sets it.
void chooseRenderer() {
#ifdef Q_OS_LINUX
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND")) return;
    if (!QDir(QStringLiteral("/dev/dri")).entryList({QStringLiteral("renderD*")}, QDir::System).isEmpty())
        return;
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
#endif
}

// A start for one subtitle window alone ("multi_window", window id, argument): no start-up, no
// network, no event bus. The main window opens its own subtitle windows in its process.
int runSubtitleWindow(const QStringList& args) {
    auto& windows = lingora::SubtitleWindows::instance();
    int id = 0;
    try {
        id = windows.create(args.value(2));
    } catch (const lingora::AppError& e) {
        qCCritical(lcApp).noquote() << e.text();
        return 1;
    }
    qCInfo(lcApp) << "subtitle window" << args.value(1) << "shown as" << id;
    windows.setFrame(id, QRect(100, 100, 400, 150));
    windows.setTitle(id, QString());
    windows.show(id);
    const int rc = QGuiApplication::exec();
    lingora::Runtime::reset();
    return rc;
}

} // namespace

int lingora_app_main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Lingora"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Lingora"));
    // The installed menu entry's name: the desktop matches our windows to it (and to its icon).
    QGuiApplication::setDesktopFileName(QStringLiteral("com.qemtra.Lingora"));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/qt/qml/Lingora/Subtitles/icon.png")));
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    chooseRenderer();

    const QStringList args = app.arguments().mid(1);
    if (!args.isEmpty() && args.first() == QLatin1String("multi_window")) return runSubtitleWindow(args);

    lingora::installNetworkServices();
    lingora::installQuicLibrary();
    // The capture channels are served in this process: the host has no side of them.
    lingora::installScreenCapturePlatform();
    lingora::NoticeCenter::installed();
    // Declared before the engine, so it shuts gRPC down after the screens are gone.
    lingora::GrpcRuntime::Scope grpc([] { lingora::Runtime::reset(); });
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    lingora::spawn(startMainWindow(&engine));
    return app.exec();
}

int lingora_app_main_with_host(int argc, char** argv, const LingoraHostApi* host) {
    lingora::useHostChannels(host);
    const int rc = lingora_app_main(argc, argv);
    lingora::useHostChannels(nullptr);
    return rc;
}
