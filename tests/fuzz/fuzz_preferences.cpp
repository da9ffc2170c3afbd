// The preferences file as found on disk. Properties: a JSON object is read with every value under its
// own type and survives a write of another key unchanged; anything else is moved aside byte for byte,
// never overwritten, and the store starts empty and writable.
#include "app_error.h"
#include "fuzz_check.h"
#include "preferences.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using namespace lingora;

namespace {

const QString addedKey = QStringLiteral("fuzz.added");

// What every getter returns for a key, compared as one value.
struct Read {
    std::optional<QString> s;
    std::optional<bool> b;
    std::optional<qint64> i;
    std::optional<double> d;
    bool contains;
    bool operator==(const Read&) const = default;
};

Read readKey(Preferences& p, const QString& key) {
    return {p.getString(key), p.getBool(key), p.getInt(key), p.getDouble(key), p.contains(key)};
}

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    static const bool silenced = (qInstallMessageHandler(quiet), true);
    (void)silenced;
    QDir folder(dir.path());
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden))
        folder.remove(name);
    const QString path = folder.filePath(QStringLiteral("preferences.json"));
    const QByteArray text = fuzzBytes(data, size);
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly) && file.write(text) == text.size());
    }

    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    const bool isObject = error.error == QJsonParseError::NoError && doc.isObject();
    const QJsonObject values = doc.object();

    Preferences prefs(path);
    if (isObject) {
        for (auto it = values.begin(); it != values.end(); ++it) {
            const Read r = readKey(prefs, it.key());
            FUZZ_CHECK(r.contains);
            FUZZ_CHECK(r.s.has_value() == it->isString() && r.b.has_value() == it->isBool() &&
                       r.d.has_value() == it->isDouble());
            if (r.i) FUZZ_CHECK(it->isDouble() && double(*r.i) == it->toDouble());
        }
    } else {
        FUZZ_CHECK(!prefs.contains(addedKey) && !QFile::exists(path));
        const QStringList aside =
            folder.entryList({QStringLiteral("preferences.json.corrupt-*")}, QDir::Files);
        FUZZ_CHECK(aside.size() == 1);
        QFile kept(folder.filePath(aside.first()));
        FUZZ_CHECK(kept.open(QIODevice::ReadOnly) && kept.readAll() == text);
    }

    prefs.setString(addedKey, QStringLiteral("written"));
    Preferences reloaded(path);
    FUZZ_CHECK(reloaded.getString(addedKey) == QStringLiteral("written"));
    for (auto it = values.begin(); isObject && it != values.end(); ++it)
        if (it.key() != addedKey) FUZZ_CHECK(readKey(reloaded, it.key()) == readKey(prefs, it.key()));
    return 0;
}
