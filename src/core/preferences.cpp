#include "preferences.h"

#include "logging.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

#include <cmath>

namespace lingora {

Preferences::Preferences(QString path) : path_(std::move(path)) {}

void Preferences::load() {
    if (loaded_) return;
    loaded_ = true;
    QFile file(path_);
    if (!file.exists()) return;
    QJsonParseError err{};
    QJsonDocument doc;
    if (file.open(QIODevice::ReadOnly)) doc = QJsonDocument::fromJson(file.readAll(), &err);
    file.close();
    if (err.error == QJsonParseError::NoError && doc.isObject()) {
        values_ = doc.object();
        return;
    }
    // Keep the unreadable file for inspection and start empty; never overwrite it.
    const QString base = path_ + QStringLiteral(".corrupt-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = base;
    for (int n = 1; QFileInfo::exists(aside); ++n) aside = base + QStringLiteral("-%1").arg(n);
    if (QFile::rename(path_, aside)) {
        qCWarning(lcSettings).noquote() << "preferences file unreadable (" << err.errorString() << "), kept as" << aside
                                        << "and starting empty";
    } else {
        qCWarning(lcSettings).noquote() << "preferences file unreadable and could not be moved aside:" << path_;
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
    if (!v.isDouble() || v.toDouble() != std::floor(v.toDouble())) return std::nullopt;
    return v.toInteger();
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
    load();
    values_.insert(key, value);
    persist();
}

void Preferences::remove(const QString& key) {
    load();
    if (!values_.contains(key)) return;
    values_.remove(key);
    persist();
}

void Preferences::persist() {
    QDir().mkpath(QFileInfo(path_).absolutePath());
    // QSaveFile writes a temporary file and renames it over the old one: a crash mid-write
    // leaves the previous file intact.
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcSettings).noquote() << "cannot write preferences" << path_ << file.errorString();
        return;
    }
    file.write(QJsonDocument(values_).toJson(QJsonDocument::Indented));
    if (!file.commit()) qCWarning(lcSettings).noquote() << "cannot save preferences" << path_ << file.errorString();
}

} // namespace lingora
