// The key-value preferences file: loaded once, every write applied to the file as it is then (under
// a lock shared with other processes) and persisted by an atomic file replace.
// A file that exists but cannot be read makes every access throw AppError with the reason, and is
// never written over; a file that is read but does not parse is moved aside and the store starts
// empty. A write that cannot be saved throws AppError and leaves the stored values unchanged.
#pragma once

#include <QJsonObject>
#include <QString>

#include <functional>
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
    // Adds one to an integer setting (absent or not an integer: 0) and returns the new value; the
    // read and the store hold across processes sharing the file.
    qint64 increment(const QString& key);

    const QString& path() const { return path_; }

  private:
    void load();
    void set(const QString& key, const QJsonValue& value);
    // Under the file's lock: the values as stored now, changed, and persisted unless change says
    // there is nothing to store.
    void modify(const std::function<bool(QJsonObject&)>& change);
    void reloadCurrent();
    // The file's bytes, or nothing when there is no file. A file that cannot be read throws, saying
    // that the preferences cannot be `what` ("read" or "save").
    std::optional<QByteArray> readFile(const QString& what) const;
    void persist(const QJsonObject& before);

    QString path_;
    bool loaded_ = false;
    QJsonObject values_;
};

} // namespace lingora
