/*
 * Checks that SQLite works, then starts the readers and initialisers side by side and waits for
 * them together. The readers copy values from the settings store and the platform into AppGlobal,
 * each through its own setter and without relying on another's result. A failure surfaces as an
 * exception in the task that systemInit() returns.
 */
#include "startup.h"

#include "app_global.h"
#include "async.h"
#include "events.h"
#include "logging.h"
#include "runtime.h"
#include "services.h"
#include "settings.h"
#include "storage.h"

#include <sqlite3.h>

namespace lingora {

namespace {

// The note store opens SQLite lazily; check here that the library works at all.
void prepareSqlite() {
    // The message must be taken before the close, because the handle owns its text. A null handle
    // means SQLite could not allocate one, and closing null does nothing.
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr);
    const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw AppError(QStringLiteral("Error: SQLite unavailable: ") + message);
}

QCoro::Task<void> readDeviceId() {
    // With no id stored this is an empty string, so deviceId() then holds an empty string and not
    // nullopt.
    const QString id = co_await Settings::storage().getDeviceId();
    Settings::global().storedDeviceIdRead(id);
    qCInfo(lcStartup) << "init 1";
}

QCoro::Task<void> initQuic() {
    co_await Runtime::quic().initialize();
    qCInfo(lcStartup) << "quic init";
}

// The parts of the stored account that need no wait.
QCoro::Task<void> readStoredAccount() {
    auto& s = Settings::storage();
    // getLocalID() creates and stores an id on the first run. getDeviceInfo() throws when the
    // stored record cannot be decoded, which fails start-up.
    Settings::global().storedAccountRead(s.getLocalID(), s.getIdentifier(), s.getDeviceInfo());
    qCInfo(lcStartup) << "init 4";
    co_return;
}

QCoro::Task<void> readOsDescription() {
    const auto os = co_await Runtime::platform().osDescription();
    Settings::global().platformDescribed(os.value(QStringLiteral("version")),
                                         os.value(QStringLiteral("deviceName")));
    qCInfo(lcStartup) << "init 2";
}

QCoro::Task<void> readAppVersion() {
    const QString version = co_await Runtime::platform().appVersion();
    Settings::global().appVersionRead(version);
    qCInfo(lcStartup) << "init 3";
}

QCoro::Task<void> readSwitches() {
    auto& s = Settings::storage();
    // The order must follow the members of AppGlobal::Switches: save, gain, echo, spoken.
    Settings::global().switchesChosen(
        {s.getAutoSave(), s.getAutoGain(), s.getEchoCancel(), s.getSpokenAudio()});
    qCInfo(lcStartup) << "init 5";
    co_return;
}

QCoro::Task<void> initAnalytics() {
    co_await Runtime::analytics().initialize();
}

// A task that failed synchronously still has to fail start-up, not the caller of systemInit.
template <typename F> QCoro::Task<void> guarded(F f) {
    co_await f();
}

} // namespace

QCoro::Task<void> systemInit() {
    // Runs before any task is started, so a broken SQLite leaves nothing half begun.
    prepareSqlite();
    std::vector<QCoro::Task<void>> tasks;
    // QCoro tasks start when called, so each one runs up to its first wait while the list is still
    // being built.
    tasks.push_back(guarded(readDeviceId));
    tasks.push_back(guarded(initQuic));
    tasks.push_back(guarded(readStoredAccount));
    tasks.push_back(guarded(readOsDescription));
    tasks.push_back(guarded(readAppVersion));
    tasks.push_back(guarded(readSwitches));
    tasks.push_back(guarded(initAnalytics));
    // Runs beside the others, so it adds no time once they take longer than that themselves.
    tasks.push_back(delay(800));
    co_await whenAll(std::move(tasks));
}

} // namespace lingora
