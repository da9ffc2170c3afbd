#include "preferences.h"

#include "app_error.h"
#include "logging.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLockFile>
#include <QSaveFile>

#include <cmath>

namespace lingora {

Preferences::Preferences(QString path) : path_(std::move(path)) {}

void Preferences::load() {
    if (loaded_) return;
    // A file that cannot be read may still hold every choice: keep it, start nothing over it, and
    // try again on the next access.
    const std::optional<QByteArray> text = readFile(QStringLiteral("read"));
    loaded_ = true;
    if (!text) return;
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(*text, &err);
    if (err.error == QJsonParseError::NoError && doc.isObject()) {
        values_ = doc.object();
        return;
    }
    // Read but not understood: keep it aside for inspection and start empty; never overwrite it.
    const QString why =
        err.error == QJsonParseError::NoError ? QStringLiteral("not a JSON object") : err.errorString();
    const QString base = path_ + QStringLiteral(".corrupt-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = base;
    for (int n = 1; QFileInfo::exists(aside); ++n)
        aside = base + QStringLiteral("-%1").arg(n);
    if (QFile::rename(path_, aside)) {
        qCWarning(lcSettings).noquote()
            << "preferences file corrupt (" << why << "), kept as" << aside << "and starting empty";
    } else {
        qCWarning(lcSettings).noquote()
            << "preferences file corrupt (" << why << ") and could not be moved aside:" << path_;
    }
}

std::optional<QString> Preferences::getString(const QString& key) {
    load();
    const QJsonValue v = values_.value(key);
    if (!v.isString()) return std::nullopt;
    return v.toString();
}

std::optional<bool> Preferences::getBool(const QString& key) {
    load();
    const QJsonValue v = values_.value(key);
    if (!v.isBool()) return std::nullopt;
    return v.toBool();
}

std::optional<qint64> Preferences::getInt(const QString& key) {
    load();
    const QJsonValue v = values_.value(key);
    const double d = v.toDouble();
    // Whole numbers only, and only those a qint64 holds (2^63 itself does not): 1e75 is no integer
    // setting, and Qt would turn it into 0.
    if (!v.isDouble() || d != std::floor(d) || d < -0x1p63 || d >= 0x1p63) return std::nullopt;
    return qint64(d);
}

std::optional<double> Preferences::getDouble(const QString& key) {
    load();
    const QJsonValue v = values_.value(key);
    if (!v.isDouble()) return std::nullopt;
    return v.toDouble();
}

bool Preferences::contains(const QString& key) {
    load();
    return values_.contains(key);
}

void Preferences::set(const QString& key, const QJsonValue& value) {
    modify([&](QJsonObject& values) {
        values.insert(key, value);
        return true;
    });
}

void Preferences::remove(const QString& key) {
    modify([&](QJsonObject& values) {
        if (!values.contains(key)) return false;
        values.remove(key);
        return true;
    });
}

qint64 Preferences::increment(const QString& key) {
    qint64 next = 0;
    modify([&](QJsonObject& values) {
        const QJsonValue v = values.value(key);
        const double d = v.toDouble();
        const bool whole = v.isDouble() && d == std::floor(d) && d >= -0x1p63 && d < 0x1p63;
        next = (whole ? qint64(d) : 0) + 1;
        values.insert(key, next);
        return true;
    });
    return next;
}

void Preferences::modify(const std::function<bool(QJsonObject&)>& change) {
    load();
    QDir().mkpath(QFileInfo(path_).absolutePath());
    // Another process (a second window, lingora-cli) may share the file. Each change is applied to
    // the file as it is now, under a lock, so that neither a read-change-store (the title counter)
    // nor the write of an unrelated value undoes what the other process stored meanwhile.
    QLockFile lock(path_ + QStringLiteral(".lock"));
    constexpr int kLockWaitMs = 5000;
    if (!lock.tryLock(kLockWaitMs) && lock.error() == QLockFile::LockFailedError) {
        qCWarning(lcSettings).noquote() << "preferences stay locked by another process:" << path_;
        throw AppError(
            QStringLiteral("Error: cannot save preferences %1: the file is in use by another process")
                .arg(path_));
    }
    // Without a lock file (a folder that cannot be written) the write below reports its own reason.
    reloadCurrent();
    const QJsonObject before = values_;
    if (change(values_)) persist(before);
}

void Preferences::reloadCurrent() {
    // Read only to apply a change to it: the change is what fails.
    const std::optional<QByteArray> text = readFile(QStringLiteral("save"));
    if (!text) {
        values_ = {};
        return;
    }
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(*text, &err);
    // A file that does not parse now is replaced by what this process knows.
    if (err.error == QJsonParseError::NoError && doc.isObject()) values_ = doc.object();
}

std::optional<QByteArray> Preferences::readFile(const QString& what) const {
    QFile file(path_);
    if (!file.exists()) return std::nullopt;
    QByteArray text;
    if (file.open(QIODevice::ReadOnly)) text = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        const QString reason = file.errorString();
        qCWarning(lcSettings).noquote() << "cannot" << what << "preferences" << path_ << ":" << reason;
        throw AppError(QStringLiteral("Error: cannot %1 preferences %2: %3").arg(what, path_, reason));
    }
    return text;
}

void Preferences::persist(const QJsonObject& before) {
    QDir().mkpath(QFileInfo(path_).absolutePath());
    // QSaveFile writes a temporary file and renames it over the old one: a crash mid-write
    // leaves the previous file intact.
    QSaveFile file(path_);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(values_).toJson(QJsonDocument::Indented));
        if (file.commit()) return;
    }
    // What is in memory stays what is on disk, so that a value the caller was told is not saved is
    // not read back either.
    values_ = before;
    const QString reason = file.errorString();
    qCWarning(lcSettings).noquote() << "cannot save preferences" << path_ << ":" << reason;
    throw AppError(QStringLiteral("Error: cannot save preferences %1: %2").arg(path_, reason));
}

} // namespace lingora
