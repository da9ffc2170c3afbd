/*
 * Supplies the page's account and language texts and starts what its buttons open. Most refreshes
 * go through getData(), which rereads the languages, calls reg() and then either stores the
 * returned record or, when the server has signed the device off, clears the identity. Bus events
 * reach it through delayed reloads, and it also runs after the account page or language picker
 * closes. Identity getters read the global settings directly, so changed() must follow whenever
 * those may have changed.
 */
#include "me_controller.h"
#include "result_codes.h"

#include "account_api.h"
#include "app_global.h"
#include "async.h"
#include "config.h"
#include "dialogs.h"
#include "events.h"
#include "logging.h"
#include "login_sheet.h"
#include "login_util.h"
#include "notices.h"
#include "router.h"
#include "runtime.h"
#include "services.h"
#include "settings.h"
#include "storage.h"
#include "ui_services.h"

#include <QPointer>

namespace lingora {

namespace {
// A link that cannot be opened is only logged; the user gets no message.
void openIfPossible(const QUrl& url) {
    auto& launcher = UiServices::urlLauncher();
    if (launcher.canLaunch(url))
        launcher.launch(url);
    else
        qCInfo(lcApp).noquote() << "cannot open" << url.toString();
}
} // namespace

// Starts from the record already in the global state, so there is something to show before the
// first answer. The callbacks capture this, so the subscriptions and timers are kept as members
// and must not outlive the controller.
MeController::MeController(QObject* parent) : QObject(parent), record_(Settings::global().deviceInfo()) {
    loadLanguages();
    deviceUpdates_ = Runtime::bus().on<DeviceUpdateEvent>([this](const DeviceUpdateEvent&) {
        deviceUpdateTimer_.startOnce(deviceUpdateDelayMs, [this] { reload(); });
    });
    connectivity_ = Runtime::bus().on<ConnectivityChangedEvent>([this](const ConnectivityChangedEvent&) {
        // The channel is dropped at once, so that the next call connects over the new network; the
        // reload waits for reconnectDelayMs and is skipped when a record is already there.
        AccountApi::instance().clearCachedChannel();
        reconnectTimer_.startOnce(reconnectDelayMs, [this] {
            if (!record_) reload();
        });
    });
}

bool MeController::signedIn() const {
    // Goes by the identifier alone, with a blank one counting as signed out; having a record_ does
    // not make the user signed in.
    return !isBlank(Settings::global().identifier().value_or(QString()));
}

QString MeController::uidText() const {
    return QStringLiteral("UID: ") + Settings::global().clientId().value_or(QString());
}

QString MeController::appVersion() const {
    return Settings::global().appVersion().value_or(QString());
}

QString MeController::supportContact() const {
    return Settings::global().supportContact();
}

QUrl MeController::storeUrl() {
    return QUrl(config::value("STORE_URL", QStringLiteral("https://lingora.example/store")));
}

QString MeController::webAddress() {
    return config::value("WEB_URL", QStringLiteral("https://lingora.example"));
}

QString MeController::shareText() {
    return QStringLiteral(
               "Lingora是一款专为在英美、港澳、德、意、法及其他西方国家的留学生设计的实时翻译应用。"
               "无论是课堂学习还是日常交流，Lingora都致力于帮助您轻松应对语言障碍，提升学习效率。") +
           webAddress();
}

// Builds a text such as "英语 ➞ 中文". If reading the settings throws, the previous text stays, and an
// unchanged text emits no signal.
void MeController::loadLanguages() {
    QString text;
    try {
        const auto spoken = Settings::storage().getTranscribeLang();
        const auto target = Settings::storage().getTranslateLang();
        text = QString::fromStdString(spoken.cnname()) + QStringLiteral(" ➞ ") +
               QString::fromStdString(target.cnname());
    } catch (const std::exception& e) {
        qCWarning(lcApp) << "me page languages:" << e.what();
        return;
    }
    if (text == languagesText_) return;
    languagesText_ = text;
    emit changed();
}

QCoro::Task<void> MeController::getData() {
    loadLanguages();
    QPointer<MeController> self(this);
    auto call = settle(AccountApi::instance().reg());
    auto outcome = co_await call;
    if (!self) co_return;
    // A failed call keeps the record shown, so being offline does not look like being signed out.
    if (outcome.error) {
        qCInfo(lcApp).noquote() << "deviceInfo check failed:" << outcome.errorText();
        co_return;
    }
    const device::DeviceResponse& response = *outcome.value;
    if (response.code() == result_code::signedOff) {
        qCInfo(lcApp) << "deviceInfo check 401 logout";
        // The record is reset directly and no DeviceUpdateEvent is sent; this controller listens
        // to that event itself and would call reg() again.
        auto clean = LoginUtil::cleanAccount();
        co_await clean;
        if (!self) co_return;
        record_.reset();
        emit changed();
        co_return;
    }
    // Settings and global state are updated before changed() is emitted, because the getters that
    // bindings then call read from there.
    Settings::storage().saveDeviceInfo(response);
    Settings::global().deviceRecordRefreshed(response);
    record_ = response;
    emit changed();
}

void MeController::reload() {
    spawn(getData());
}

void MeController::userCardTapped() {
    spawn(openAccountOrLogin());
}

// After a login no getData() is needed here: loginSet() pushes a DeviceUpdateEvent, and the
// subscription reloads. A visit to the account page may have ended in a sign-out, so that path
// refreshes both the getters and the record.
QCoro::Task<void> MeController::openAccountOrLogin() {
    QPointer<MeController> self(this);
    if (!signedIn()) {
        auto login = LoginUtil::showLoginPicker();
        co_await login;
        if (self) emit changed();
        co_return;
    }
    auto visit = Router::instance().pushAndWait(QStringLiteral("/account"));
    co_await visit;
    if (!self) co_return;
    emit changed();
    auto again = getData();
    co_await again;
}

void MeController::openInterpretationSettings() {
    spawn(pickLanguages());
}

QCoro::Task<void> MeController::pickLanguages() {
    QPointer<MeController> self(this);
    auto picker =
        Dialogs::instance().open(QStringLiteral("picker"), {{QStringLiteral("showTranslateSwitch"), false}});
    // The picker's answer is not used; getData() rereads the stored languages whichever way it
    // closed.
    co_await picker;
    if (!self) co_return;
    auto again = getData();
    co_await again;
}

void MeController::openRoute(const QString& route) {
    Router::instance().push(route);
}

void MeController::rateApp() {
    openIfPossible(storeUrl());
}

void MeController::shareApp(QPointF anchor) {
    // Counted at the tap, before the share service is called, so it does not tell whether anything
    // was shared.
    Runtime::analytics().addEvent(QStringLiteral("click_share"), {});
    UiServices::share().shareText(shareText(), anchor);
}

void MeController::openFeedback() {
    openIfPossible(QUrl(webAddress() + QStringLiteral("/faq")));
}

void MeController::openWebsite() {
    openIfPossible(QUrl(webAddress()));
}

void MeController::copySupportContact() {
    UiServices::clipboard().setText(supportContact());
    Runtime::notices().showToast(QStringLiteral("已复制客服微信号，请打开微信添加朋友以联系客服。"));
}

void MeController::showAbout() {
    spawn(Dialogs::instance().open(QStringLiteral("about")));
}

} // namespace lingora
