/*
 * Reads and deletes credentials by starting a QtKeychain job and awaiting it in runJob under a
 * time limit. Both operations first check that a backend can be reached, then sort the job's error
 * code into three outcomes: done, nothing there, or an AppError. A missing backend and a missing
 * entry both end as "nothing there", but only the missing backend is logged.
 */
#include "keychain_store.h"

#include "app_error.h"
#include "async.h"
#include "logging.h"

#include <QCoro/QCoroSignal>
#include <qt6keychain/keychain.h>

#include <QPointer>

#if defined(Q_OS_LINUX)
#include <QDBusConnection>
#endif

namespace lingora {

namespace {

// Runs a keychain job to completion (or the time limit) and returns its error code and text.
// The job is deleted once it finishes, also when the wait has given up on it.
template <typename Job> QCoro::Task<std::pair<QKeychain::Error, QString>> runJob(Job* job) {
    // Deletion is left to deleteLater, so that the error code, the text and the secret can still
    // be read from the job after it signals.
    job->setAutoDelete(false);
    QObject::connect(job, &QKeychain::Job::finished, job, &QObject::deleteLater);
    QPointer<Job> guard(job);
    auto finished = [](QPointer<Job> j) -> QCoro::Task<void> {
        if (!j) co_return;
        co_await qCoro(j.data(), &QKeychain::Job::finished);
    };
    job->start();
    auto done = co_await settle(
        withTimeout<void>(finished(guard), KeychainSecureStore::timeoutMs, QStringLiteral("timeout")));
    // A wait that fails is reported as a missing backend, which makes read() return nothing and
    // remove() succeed instead of throwing.
    if (done.error)
        co_return std::make_pair(QKeychain::NoBackendAvailable,
                                 QStringLiteral("secure store did not answer"));
    if (!guard) co_return std::make_pair(QKeychain::OtherError, QStringLiteral("job vanished"));
    co_return std::make_pair(guard->error(), guard->errorString());
}

// On Linux the secret services live on the session bus; without one a job would only wait.
bool backendReachable() {
#if defined(Q_OS_LINUX)
    return QDBusConnection::sessionBus().isConnected();
#else
    return true;
#endif
}

// Both codes mean that no store exists on this system, unlike a store that refused the request.
bool noBackend(QKeychain::Error e) {
    return e == QKeychain::NoBackendAvailable || e == QKeychain::NotImplemented;
}

} // namespace

KeychainSecureStore::KeychainSecureStore(QString service) : service_(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(const QString& key) {
    if (!backendReachable()) {
        qCInfo(lcSettings).noquote() << "no session bus for the secure store, reading" << key << "as absent";
        co_return std::nullopt;
    }
    auto* job = new QKeychain::ReadPasswordJob(service_);
    // With the fallback on, QtKeychain may use unencrypted settings when it finds no backend; here
    // that case has to come back as an error.
    job->setInsecureFallback(false);
    job->setKey(key);
    // runJob returns only the code and text, so the secret is taken from the job itself, which may
    // already have deleted itself.
    QPointer<QKeychain::ReadPasswordJob> guard(job);
    const auto [error, text] = co_await runJob(job);
    if (error == QKeychain::NoError)
        co_return guard ? std::optional<QString>(guard->textData()) : std::nullopt;
    if (error == QKeychain::EntryNotFound) co_return std::nullopt;
    if (noBackend(error)) {
        qCInfo(lcSettings).noquote() << "secure store unavailable, reading" << key << "as absent:" << text;
        co_return std::nullopt;
    }
    // Other errors, such as denied access, are thrown so that the caller does not mistake them for
    // an absent entry.
    throw AppError(QStringLiteral("Error: secure store: ") + text);
}

QCoro::Task<void> KeychainSecureStore::remove(const QString& key) {
    if (!backendReachable()) {
        qCInfo(lcSettings).noquote() << "no session bus for the secure store, nothing to delete for" << key;
        co_return;
    }
    auto* job = new QKeychain::DeletePasswordJob(service_);
    job->setInsecureFallback(false);
    job->setKey(key);
    const auto [error, text] = co_await runJob(job);
    // An entry that does not exist counts as deleted, so removing the same key twice succeeds.
    if (error == QKeychain::NoError || error == QKeychain::EntryNotFound) co_return;
    if (noBackend(error)) {
        qCInfo(lcSettings).noquote() << "secure store unavailable, nothing to delete for" << key << ":"
                                     << text;
        co_return;
    }
    throw AppError(QStringLiteral("Error: secure store: ") + text);
}

} // namespace lingora
