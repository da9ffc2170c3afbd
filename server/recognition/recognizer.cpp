#include "recognizer.h"

#include "script_recognizer.h"

#include <QJsonObject>

#include <cmath>

namespace lingora::server {
namespace {

constexpr int kMaxMsPerWord = 60'000;

bool readMsPerWord(const QJsonValue& v, int* out, QString* error) {
    if (v.isUndefined()) return true;
    const double d = v.toDouble(-1);
    if (!v.isDouble() || d != std::floor(d) || d < 1 || d > kMaxMsPerWord) {
        *error = QStringLiteral("\"recognizer\": \"msPerWord\" must be an integer from 1 to %1")
                     .arg(kMaxMsPerWord);
        return false;
    }
    *out = int(d);
    return true;
}

bool readScript(const QJsonValue& v, QString* out, QString* error) {
    if (v.isUndefined()) return true;
    if (!v.isString() || ScriptRecognizer::split(v.toString()).empty()) {
        *error = QStringLiteral("\"recognizer\": \"script\" must be a text of at least one word");
        return false;
    }
    *out = v.toString();
    return true;
}

} // namespace

const QString RecognizerConfig::kDefaultScript =
    QStringLiteral("Hello world. This is a test of the voxilo server. Goodbye.");

std::optional<RecognizerConfig> parseRecognizerConfig(const QJsonValue& value, QString* error) {
    RecognizerConfig config;
    if (value.isUndefined() || value.isNull()) return config;
    if (!value.isObject()) {
        *error = QStringLiteral("\"recognizer\" must be an object");
        return std::nullopt;
    }
    const QJsonObject o = value.toObject();
    for (const QString& key : o.keys()) {
        if (key != QLatin1String("kind") && key != QLatin1String("script") &&
            key != QLatin1String("msPerWord")) {
            *error = QStringLiteral("\"recognizer\": unknown key \"%1\"").arg(key);
            return std::nullopt;
        }
    }
    const QJsonValue kind = o.value(QLatin1String("kind"));
    if (!kind.isUndefined() && kind != QJsonValue(config.kind)) {
        *error = QStringLiteral("\"recognizer\": \"kind\" must be \"script\"");
        return std::nullopt;
    }
    if (!readScript(o.value(QLatin1String("script")), &config.script, error) ||
        !readMsPerWord(o.value(QLatin1String("msPerWord")), &config.msPerWord, error))
        return std::nullopt;
    return config;
}

std::unique_ptr<Recognizer> makeRecognizer(const RecognizerConfig& config) {
    return std::make_unique<ScriptRecognizer>(config.script, config.msPerWord);
}

} // namespace lingora::server
