/*
 * Turns the "recognizer" object of the configuration into a RecognizerConfig and builds the
 * recogniser it names. Parsing starts from the defaults and overwrites the keys that are present,
 * checking their form only. Whether the model files exist is a separate question, answered by
 * checkRecognizer; makeRecognizer repeats neither check. The read helpers share one contract: an
 * absent key succeeds and leaves *out alone, a bad value sets *error and returns false.
 */
#include "recognizer.h"

#include "pocketsphinx_recognizer.h"
#include "script_recognizer.h"

#include <QFileInfo>
#include <QJsonObject>

#include <cmath>

namespace lingora::server {
namespace {

constexpr int kMaxMsPerWord = 60'000;

// Takes whole numbers only: 250 and 250.0 pass, 250.5 and the text "250" do not. The range is
// checked before the cast, so the value fits an int.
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

// Splits the text just to see that it holds a word; the script is stored as written.
bool readScript(const QJsonValue& v, QString* out, QString* error) {
    if (v.isUndefined()) return true;
    if (!v.isString() || ScriptRecognizer::split(v.toString()).empty()) {
        *error = QStringLiteral("\"recognizer\": \"script\" must be a text of at least one word");
        return false;
    }
    *out = v.toString();
    return true;
}

// An explicit null is not undefined, so "language": null is an error and does not select the
// default.
bool readText(const QJsonObject& o, const char* key, QString* out, QString* error) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined()) return true;
    if (!v.isString() || v.toString().trimmed().isEmpty()) {
        *error = QStringLiteral("\"recognizer\": \"%1\" must be a non-empty text").arg(QLatin1String(key));
        return false;
    }
    *out = v.toString().trimmed();
    return true;
}

} // namespace

// RecognizerConfig's default member values copy these strings, so no static object in another
// source file may build a config: the order of initialisation between files is unspecified.
const QString RecognizerConfig::kScript = QStringLiteral("script");
const QString RecognizerConfig::kPocketSphinx = QStringLiteral("pocketsphinx");
const QString RecognizerConfig::kDefaultScript =
    QStringLiteral("Hello world. This is a test of the voxilo server. Goodbye.");
const QString RecognizerConfig::kDefaultModelFolder = QStringLiteral("/usr/share/pocketsphinx/model/en-us");

std::optional<RecognizerConfig> parseRecognizerConfig(const QJsonValue& value, QString* error) {
    RecognizerConfig config;
    if (value.isUndefined() || value.isNull()) return config;
    if (!value.isObject()) {
        *error = QStringLiteral("\"recognizer\" must be an object");
        return std::nullopt;
    }
    const QJsonObject o = value.toObject();
    static const QStringList known = {"kind",          "script",     "msPerWord", "acousticModel",
                                      "languageModel", "dictionary", "language"};
    // A misspelt key such as "msPerword" would otherwise leave the default in force without a
    // word.
    for (const QString& key : o.keys()) {
        if (!known.contains(key)) {
            *error = QStringLiteral("\"recognizer\": unknown key \"%1\"").arg(key);
            return std::nullopt;
        }
    }
    const QJsonValue kind = o.value(QLatin1String("kind"));
    if (!kind.isUndefined()) {
        // Comparing JSON values refuses a non-text kind as well, and case counts: "Script" is an
        // error.
        if (kind != QJsonValue(RecognizerConfig::kScript) &&
            kind != QJsonValue(RecognizerConfig::kPocketSphinx)) {
            *error = QStringLiteral("\"recognizer\": \"kind\" must be \"pocketsphinx\" or \"script\"");
            return std::nullopt;
        }
        config.kind = kind.toString();
    }
    // Stops at the first failure, so *error tells of that one. Settings of the kind not chosen are
    // checked too.
    if (!readScript(o.value(QLatin1String("script")), &config.script, error) ||
        !readMsPerWord(o.value(QLatin1String("msPerWord")), &config.msPerWord, error) ||
        !readText(o, "acousticModel", &config.acousticModel, error) ||
        !readText(o, "languageModel", &config.languageModel, error) ||
        !readText(o, "dictionary", &config.dictionary, error) ||
        !readText(o, "language", &config.language, error))
        return std::nullopt;
    return config;
}

bool checkRecognizer(const RecognizerConfig& config, QString* error) {
    if (config.kind != RecognizerConfig::kPocketSphinx) return true;
    const std::pair<QString, QString> parts[] = {
        {QStringLiteral("acoustic model folder"), config.acousticModel},
        {QStringLiteral("language model"), config.languageModel},
        {QStringLiteral("dictionary"), config.dictionary}};
    for (const auto& [what, path] : parts) {
        // Existence is all that is tested; a damaged model shows up only when makeRecognizer
        // throws.
        if (!QFileInfo::exists(path)) {
            *error = QStringLiteral("the speech recogniser's %1 %2 does not exist (Debian's package "
                                    "pocketsphinx-en-us installs the default model)")
                         .arg(what, path);
            return false;
        }
    }
    return true;
}

QStringList spokenLanguages(const RecognizerConfig& config) {
    if (config.kind == RecognizerConfig::kPocketSphinx) return {config.language};
    return {};
}

// Each call for PocketSphinx loads the model again, whereas reset() on an existing recogniser
// keeps it loaded. Every other kind gets the script recogniser, which is sound because parsing
// lets just the two names through.
std::unique_ptr<Recognizer> makeRecognizer(const RecognizerConfig& config) {
    if (config.kind == RecognizerConfig::kPocketSphinx)
        return std::make_unique<PocketSphinxRecognizer>(config);
    return std::make_unique<ScriptRecognizer>(config.script, config.msPerWord);
}

} // namespace lingora::server
