/*
 * Turns the JSON configuration file into a ServerConfig. loadServerConfig() parses the root object
 * and passes the values to the read functions in one && chain, so the first bad value ends the
 * load and its reason is reported behind the file's path. An absent key arrives as an undefined
 * value, which leaves the default in ServerConfig; only the recogniser's value is handed on to its
 * own parser even then. The readers write straight into the shared config, which is returned only
 * when the whole chain has succeeded. checkEngines() is also open to callers outside.
 */
#include "server_config.h"

#include "store/database.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace lingora::server {
namespace {

bool readLines(const QJsonValue& value, ServerConfig* config, QString* error) {
    if (value.isUndefined()) return true;
    std::vector<RecognitionLine> lines;
    // toArray() of a value that is not an array is empty, so a wrong type skips this loop and is
    // refused by the check after it.
    for (const QJsonValue& entry : value.toArray()) {
        // An entry is either a bare endpoint string or an object with "name" and "endpoint". An
        // entry of another type reads as two empty strings, and the colon check then refuses it.
        const RecognitionLine line = entry.isString()
                                         ? RecognitionLine{QString(), entry.toString()}
                                         : RecognitionLine{entry[QLatin1String("name")].toString(),
                                                           entry[QLatin1String("endpoint")].toString()};
        if (!line.endpoint.contains(QLatin1Char(':'))) {
            *error = QStringLiteral("\"lines\": every entry needs an endpoint host:port");
            return false;
        }
        lines.push_back(line);
    }
    if (!value.isArray() || lines.empty()) {
        *error = QStringLiteral("\"lines\" must be a non-empty array");
        return false;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].name.isEmpty()) lines[i].name = QStringLiteral("Line %1").arg(i + 1);
    }
    config->lines = std::move(lines);
    return true;
}

bool readEndpoints(const QJsonValue& value, ServerConfig* config, QString* error) {
    if (value.isUndefined()) return true;
    QStringList endpoints;
    for (const QJsonValue& entry : value.toArray())
        endpoints << entry.toString();
    // A number or object in the array became an empty string through toString(), so looking for an
    // empty entry catches wrong types as well as "".
    if (!value.isArray() || endpoints.isEmpty() || endpoints.contains(QString())) {
        *error = QStringLiteral("\"rpcEndpoints\" must be a non-empty array of host:port strings");
        return false;
    }
    config->rpcEndpoints = endpoints;
    return true;
}

bool readUpdate(const QJsonValue& value, ServerConfig* config, QString* error) {
    // An explicit null means no offer, the same as leaving the key out.
    if (value.isUndefined() || value.isNull()) return true;
    const QJsonObject o = value.toObject();
    // Missing fields turn into empty strings and a missing or non-integer "force" into 0, so
    // "version" is the one field the check below insists on.
    UpdateOffer offer{o[QLatin1String("version")].toString(), o[QLatin1String("url")].toString(),
                      o[QLatin1String("title")].toString(), o[QLatin1String("description")].toString(),
                      o[QLatin1String("force")].toInt()};
    if (!value.isObject() || offer.version.isEmpty()) {
        *error = QStringLiteral("\"updates\" must be an object with at least a \"version\"");
        return false;
    }
    config->update = offer;
    return true;
}

// An empty array is accepted here and means no faults, while "lines" and "rpcEndpoints" refuse
// one.
bool readFaults(const QJsonValue& value, ServerConfig* config, QString* error) {
    if (value.isUndefined()) return true;
    if (!value.isArray()) {
        *error = QStringLiteral("\"faults\" must be an array");
        return false;
    }
    for (const QJsonValue& entry : value.toArray()) {
        QString why;
        const auto fault = parseFault(entry.toObject(), &why);
        if (!fault) {
            *error = QStringLiteral("\"faults\": %1").arg(why);
            return false;
        }
        // Faults read before a bad entry stay in config, which does no harm because
        // loadServerConfig() then drops the whole config.
        config->faults.push_back(*fault);
    }
    return true;
}

bool readEngines(const QJsonValue& value, ServerConfig* config, QString* error) {
    if (value.isUndefined()) return true;
    QStringList engines;
    for (const QJsonValue& entry : value.toArray())
        engines << entry.toString();
    // The || keeps checkEngines() from running on a value that is not an array, so the line below
    // writes its message only for that case and otherwise leaves the reason checkEngines() gave.
    // An entry that is not a string became "" and is refused there as an unknown engine.
    if (!value.isArray() || !checkEngines(engines, error)) {
        if (!value.isArray()) *error = QStringLiteral("\"engines\" must be an array of engine ids");
        return false;
    }
    config->engines = engines;
    return true;
}

bool readRecognizer(const QJsonValue& value, ServerConfig* config, QString* error) {
    // An undefined value goes to the parser too, so the parser decides what a missing "recognizer"
    // means.
    auto recognizer = parseRecognizerConfig(value, error);
    if (recognizer) config->recognizer = *recognizer;
    return recognizer.has_value();
}

// A whole number from 1 to `max`, or absent.
bool readCount(const QJsonObject& o, const char* key, int max, int* out, QString* error) {
    const QJsonValue v = o.value(QLatin1String(key));
    // *out keeps the default it already holds.
    if (v.isUndefined()) return true;
    const double d = v.toDouble(-1);
    // JSON numbers are doubles, so wholeness is tested against floor(): 2.0 passes, 2.5 fails
    // because its floor is 2, and 0 fails the lower bound. The range test has to come before
    // int(d), which is undefined for a value that does not fit an int.
    if (!v.isDouble() || d != std::floor(d) || d < 1 || d > max) {
        *error = QStringLiteral("\"limits\": \"%1\" must be a whole number from 1 to %2")
                     .arg(QLatin1String(key))
                     .arg(max);
        return false;
    }
    *out = int(d);
    return true;
}

bool readLimits(const QJsonValue& value, ServerConfig* config, QString* error) {
    if (value.isUndefined()) return true;
    if (!value.isObject()) {
        *error = QStringLiteral("\"limits\" must be an object");
        return false;
    }
    const QJsonObject o = value.toObject();
    static const QStringList known = {"streams", "streamsPerDevice", "decodingThreads", "httpIdleSeconds",
                                      "httpConnectionsPerAddress"};
    // A misspelt limit would otherwise leave the default in force without a word, so unknown keys
    // fail the load. A new limit must be added to this list as well as to the calls below.
    for (const QString& key : o.keys()) {
        if (!known.contains(key)) {
            *error = QStringLiteral("\"limits\": unknown key \"%1\"").arg(key);
            return false;
        }
    }
    StreamLimitSettings& streams = config->streamLimits;
    return readCount(o, "streams", 100'000, &streams.streams, error) &&
           readCount(o, "streamsPerDevice", 100'000, &streams.streamsPerDevice, error) &&
           readCount(o, "decodingThreads", 1024, &streams.decodingThreads, error) &&
           readCount(o, "httpIdleSeconds", 3600, &config->httpLimits.idleSeconds, error) &&
           readCount(o, "httpConnectionsPerAddress", 100'000, &config->httpLimits.perAddress, error);
}

// Takes the root object rather than one value because it reads three separate keys, each of them
// optional.
bool readShared(const QJsonObject& root, ServerConfig* config, QString* error) {
    const QJsonValue store = root[QLatin1String("store")];
    if (!store.isUndefined()) {
        if (!store.isString() || !Database::isPostgresUrl(store.toString())) {
            *error = QStringLiteral("\"store\" must be a postgresql:// URL");
            return false;
        }
        config->store = store.toString();
    }
    const QJsonValue token = root[QLatin1String("adminTokenFile")];
    if (!token.isUndefined()) {
        if (!token.isString() || token.toString().isEmpty()) {
            *error = QStringLiteral("\"adminTokenFile\" must be a file name");
            return false;
        }
        config->adminTokenFile = token.toString();
    }
    const QJsonValue certificate = root[QLatin1String("certificate")];
    if (!certificate.isUndefined()) {
        // Indexing a value that is not an object gives empty strings, so both paths can be read
        // before the type is checked. A null "certificate" is not undefined and is refused as
        // well.
        config->certPath = certificate[QLatin1String("cert")].toString();
        config->keyPath = certificate[QLatin1String("key")].toString();
        if (!certificate.isObject() || config->certPath.isEmpty() || config->keyPath.isEmpty()) {
            *error = QStringLiteral("\"certificate\" must be an object with \"cert\" and \"key\" files");
            return false;
        }
    }
    return true;
}

} // namespace

// The default of ServerConfig::engines copies this string, so a ServerConfig built during another
// source file's static initialisation could be made before the string exists.
const QString ServerConfig::kApertiumEngine = QStringLiteral("apertium");
const QString ServerConfig::kTestEngine = QStringLiteral("voxilo-test");

bool checkEngines(const QStringList& engines, QString* error) {
    if (engines.isEmpty()) {
        *error = QStringLiteral("\"engines\" needs at least one engine");
        return false;
    }
    for (const QString& id : engines) {
        if (id != ServerConfig::kApertiumEngine && id != ServerConfig::kTestEngine) {
            *error = QStringLiteral("unknown translation engine \"%1\" (known: %2, %3)")
                         .arg(id, ServerConfig::kApertiumEngine, ServerConfig::kTestEngine);
            return false;
        }
        // Counting over the whole list finds a repeat at its first occurrence: with "apertium"
        // listed twice, the first pass through the loop already fails.
        if (engines.count(id) > 1) {
            *error = QStringLiteral("translation engine \"%1\" is named twice").arg(id);
            return false;
        }
    }
    return true;
}

std::optional<ServerConfig> loadServerConfig(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parse);
    // A syntax error leaves a null document, so this one test covers broken JSON as well as valid
    // JSON whose root is an array.
    if (!doc.isObject()) {
        *error = QStringLiteral("%1 is not a JSON object: %2").arg(path, parse.errorString());
        return std::nullopt;
    }
    // The const matters: for a missing key the const operator[] answers undefined, while the
    // non-const one would insert a null, which the isUndefined() tests do not take as absent.
    const QJsonObject root = doc.object();
    ServerConfig config;
    QString why;
    if (readLines(root[QLatin1String("lines")], &config, &why) &&
        readEndpoints(root[QLatin1String("rpcEndpoints")], &config, &why) &&
        readUpdate(root[QLatin1String("updates")], &config, &why) &&
        readFaults(root[QLatin1String("faults")], &config, &why) &&
        readRecognizer(root[QLatin1String("recognizer")], &config, &why) &&
        readEngines(root[QLatin1String("engines")], &config, &why) &&
        readLimits(root[QLatin1String("limits")], &config, &why) && readShared(root, &config, &why))
        return config;
    *error = QStringLiteral("%1: %2").arg(path, why);
    return std::nullopt;
}

} // namespace lingora::server
