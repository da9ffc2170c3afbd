// Turns the decoded audio of one recognition stream into text; one instance per stream.
#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace lingora::server {

// The text of the sentence in progress so far; `final` closes the sentence, and the next result
// belongs to a new one.
struct RecognitionResult {
    QString text;
    bool final = false;
};

// Not thread-safe: one stream feeds its recogniser from one thread at a time.
class Recognizer {
  public:
    static constexpr int kSampleRate = 16'000;

    virtual ~Recognizer() = default;
    // 16 kHz mono samples in arrival order; the results they complete, oldest first.
    virtual std::vector<RecognitionResult> feed(std::span<const int16_t> samples) = 0;
    // The audio has ended: the sentence in progress, if any, as a final result.
    virtual std::vector<RecognitionResult> finish() { return {}; }
    // Forgets the audio heard so far, so that the next stream starts as with a new recogniser.
    virtual void reset() = 0;
};

// Which recogniser new streams get, from the "recognizer" object of the configuration file.
struct RecognizerConfig {
    static const QString kScript;
    static const QString kPocketSphinx;
    static const QString kDefaultScript;
    static const QString kDefaultModelFolder; // Debian's US English model

    QString kind = kPocketSphinx;
    // The script recogniser.
    QString script = kDefaultScript;
    int msPerWord = 250;
    // PocketSphinx: the acoustic model folder, the language model, the pronunciation dictionary
    // and the spoken language they are made for (a BCP 47 tag).
    QString acousticModel = kDefaultModelFolder + QStringLiteral("/en-us");
    QString languageModel = kDefaultModelFolder + QStringLiteral("/en-us.lm.bin");
    QString dictionary = kDefaultModelFolder + QStringLiteral("/cmudict-en-us.dict");
    QString language = QStringLiteral("en-US");
};

// An absent value keeps the defaults; nullopt with the reason in *error.
std::optional<RecognizerConfig> parseRecognizerConfig(const QJsonValue& value, QString* error);
// Whether new streams can get this recogniser (its model files exist); the reason in *error.
bool checkRecognizer(const RecognizerConfig& config, QString* error);
// The spoken languages (BCP 47 tags) the recogniser has a model for; empty when it takes any
// language, as the script recogniser does.
QStringList spokenLanguages(const RecognizerConfig& config);
// Throws std::runtime_error when the recogniser cannot be made (a model that does not load).
std::unique_ptr<Recognizer> makeRecognizer(const RecognizerConfig& config);

} // namespace lingora::server
