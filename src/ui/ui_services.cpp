/*
 * Gives the screens one shared instance of each desktop service and implements the real backends
 * over Qt and D-Bus. The getters and setters of UiServices go through a slot per interface, which
 * is given a factory for the real backend and into which a replacement can be installed. Backends
 * that need another service ask UiServices for it, so a replacement is used there too. The screen
 * saver backend is the one with state: it counts holds and matches them to an answer that arrives
 * later.
 */
#include "ui_services.h"
#include "service_slot.h"

#include "logging.h"
#include "notices.h"
#include "runtime.h"

#include <QAudioSource>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMediaDevices>

namespace lingora {

namespace {
// The static exists once per pair of T and Real, and is built on the first call. A getter and its
// setter must therefore name the same pair; with different ones they would work on two separate
// slots.
template <typename T, typename Real> ServiceSlot<T>& slot() {
    static ServiceSlot<T> s([] { return std::make_unique<Real>(); });
    return s;
}
} // namespace

KeepAwake& UiServices::keepAwake() {
    return slot<KeepAwake, ScreenSaverInhibit>().get();
}
void UiServices::setKeepAwake(std::unique_ptr<KeepAwake> s) {
    slot<KeepAwake, ScreenSaverInhibit>().install(std::move(s));
}

Clipboard& UiServices::clipboard() {
    return slot<Clipboard, SystemClipboard>().get();
}
UrlLauncher& UiServices::urlLauncher() {
    return slot<UrlLauncher, DesktopUrlLauncher>().get();
}
Share& UiServices::share() {
    return slot<Share, DesktopShare>().get();
}
MicrophonePermission& UiServices::microphone() {
    return slot<MicrophonePermission, AudioInputPermission>().get();
}

void UiServices::setClipboard(std::unique_ptr<Clipboard> s) {
    slot<Clipboard, SystemClipboard>().install(std::move(s));
}
void UiServices::setUrlLauncher(std::unique_ptr<UrlLauncher> s) {
    slot<UrlLauncher, DesktopUrlLauncher>().install(std::move(s));
}
void UiServices::setShare(std::unique_ptr<Share> s) {
    slot<Share, DesktopShare>().install(std::move(s));
}
void UiServices::setMicrophone(std::unique_ptr<MicrophonePermission> s) {
    slot<MicrophonePermission, AudioInputPermission>().install(std::move(s));
}

namespace {
QDBusMessage screenSaverCall(const QString& method) {
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ScreenSaver"),
                                          QStringLiteral("/org/freedesktop/ScreenSaver"),
                                          QStringLiteral("org.freedesktop.ScreenSaver"), method);
}
} // namespace

// Only the first hold sends a request; later ones just raise the count. The answer comes
// asynchronously, so cookie_ stays empty until then and asking_ marks the gap.
void ScreenSaverInhibit::acquire(const QString& reason) {
    // The count goes up before the tests, so a hold is counted even when nothing is sent. After
    // acquire, release, acquire during one pending call, holds_ runs 1, 0, 1 and asking_ prevents
    // a second Inhibit: the one answer serves the new hold.
    if (++holds_ > 1 || cookie_ || asking_) return;
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() ||
        !bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.ScreenSaver"))) {
        qCInfo(lcApp) << "No screen saver service: the display may blank during a session";
        return;
    }
    auto message = screenSaverCall(QStringLiteral("Inhibit"));
    message << QStringLiteral("Lingora") << reason;
    asking_ = true;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message));
    // The watcher is its own context object, so the lambda can run after this service is gone. The
    // weak pointer to alive_ expires with the service and is tested before any member is used.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [this, alive = std::weak_ptr<int>(alive_)](QDBusPendingCallWatcher* w) {
                         w->deleteLater();
                         if (alive.expired()) return;
                         asking_ = false;
                         QDBusPendingReply<uint> reply = *w;
                         // On an error cookie_ stays empty, so a later release() has nothing to
                         // give back and sends no message.
                         if (reply.isError()) {
                             qCInfo(lcApp).noquote()
                                 << "Keeping the display awake failed:" << reply.error().message();
                             return;
                         }
                         cookie_ = reply.value();
                         // With holds_ already 0, release() skips the decrement and goes straight
                         // to giving the new cookie back.
                         if (holds_ == 0) release(); // released while the answer was on its way
                     });
}

void ScreenSaverInhibit::release() {
    // The test keeps an unmatched release from driving the count below zero, which would make the
    // next acquire miss its request. With two holds, the first release leaves 1 and sends nothing;
    // the second reaches 0 and sends UnInhibit.
    if (holds_ > 0) --holds_;
    if (holds_ > 0 || !cookie_) return;
    auto message = screenSaverCall(QStringLiteral("UnInhibit"));
    message << *cookie_;
    // Cleared once the message has its copy, so a repeated release cannot send the same cookie
    // twice.
    cookie_.reset();
    QDBusConnection::sessionBus().asyncCall(message);
}

void SystemClipboard::setText(const QString& text) {
    if (auto* board = QGuiApplication::clipboard()) board->setText(text);
}

QString SystemClipboard::readText() {
    auto* board = QGuiApplication::clipboard();
    return board ? board->text() : QString();
}

bool DesktopUrlLauncher::canLaunch(const QUrl& url) {
    static const QStringList schemes = {QStringLiteral("http"), QStringLiteral("https"),
                                        QStringLiteral("mailto"), QStringLiteral("file")};
    if (!url.isValid() || !schemes.contains(url.scheme())) return false;
    // The prefix covers http and https, which need a host: "http:page" is refused. A mail or file
    // address may have none.
    if (url.scheme().startsWith(QLatin1String("http"))) return !url.host().isEmpty();
    return true;
}

bool DesktopUrlLauncher::launch(const QUrl& url) {
    if (!canLaunch(url)) return false;
    const bool ok = QDesktopServices::openUrl(url);
    if (!ok) qCWarning(lcApp).noquote() << "no handler opened" << url.toString();
    return ok;
}

void DesktopShare::shareText(const QString& text, QPointF) {
    UiServices::clipboard().setText(text);
    Runtime::notices().showToast(QStringLiteral("分享内容已复制，可粘贴到任意应用"));
}

void DesktopShare::shareFile(const QString& path, const QString& text) {
    // Copied before the file is looked at, so the text reaches the clipboard even if the path does
    // not exist.
    if (!text.isEmpty()) UiServices::clipboard().setText(text);
    const QFileInfo info(path);
    if (!info.exists()) {
        Runtime::notices().showToast(QStringLiteral("文件不存在"));
        return;
    }
    // absolutePath() leaves out the file name: for /tmp/a/notes.txt the folder /tmp/a is opened.
    QDesktopServices::openUrl(QUrl::fromLocalFile(info.absolutePath()));
}

QCoro::Task<bool> AudioInputPermission::hasInput() {
    co_return !QMediaDevices::audioInputs().isEmpty();
}

// Finds the answer by opening the default input for a moment. Nothing is awaited inside, so the
// start and stop run on the caller's thread.
QCoro::Task<bool> AudioInputPermission::isGranted() {
    const auto device = QMediaDevices::defaultAudioInput();
    if (device.isNull()) co_return false;
    QAudioFormat format;
    format.setSampleRate(16000);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    // A device that cannot deliver 16 kHz mono is tried in its own format, so that an unsupported
    // format is not taken for a refusal.
    if (!device.isFormatSupported(format)) format = device.preferredFormat();
    QAudioSource source(device, format);
    source.start();
    const bool opened = source.error() == QAudio::NoError;
    source.stop();
    co_return opened;
}

QCoro::Task<bool> AudioInputPermission::request() {
    // A desktop has no permission prompt of its own: the answer is whether the input opens.
    auto granted = isGranted();
    co_return co_await granted;
}

} // namespace lingora
