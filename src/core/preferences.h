// The key-value preferences file: loaded once, every write persisted by an atomic file replace.
#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace lingora {

class Preferences {
public:
    explicit Preferences(QString path);

    std::optional<QString> getString(const QString& key);
    std::optional<bool> getBool(const QString& key);
    std::optional<qint64> getInt(const QString& key);
    std::optional<double> getDouble(const QString& key);
    bool contains(const QString& key);

    void setString(const QString& key, const QString& value) { set(key, value); }
    void setBool(const QString& key, bool value) { set(key, value); }
    void setInt(const QString& key, qint64 value) { set(key, value); }
    void setDouble(const QString& key, double value) { set(key, value); }
    void remove(const QString& key);

    const QString& path() const { return path_; }

private:
    void load();
    void set(const QString& key, const QJsonValue& value);
    void persist();

    QString path_;
    bool loaded_ = false;
    QJsonObject values_;
};

} // namespace lingora
