// Turns the decoded audio of one recognition stream into text; one instance per stream.
#pragma once

#include <QJsonValue>
#include <QString>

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

class Recognizer {
  public:
    static constexpr int kSampleRate = 16'000;

    virtual ~Recognizer() = default;
    // 16 kHz mono samples in arrival order; the results they complete, oldest first.
    virtual std::vector<RecognitionResult> feed(std::span<const int16_t> samples) = 0;
};

// Which recogniser new streams get, from the "recognizer" object of the configuration file.
struct RecognizerConfig {
    static const QString kDefaultScript;

    QString kind = QStringLiteral("script");
    QString script = kDefaultScript;
    int msPerWord = 250;
};

// An absent value keeps the defaults; nullopt with the reason in *error.
std::optional<RecognizerConfig> parseRecognizerConfig(const QJsonValue& value, QString* error);
std::unique_ptr<Recognizer> makeRecognizer(const RecognizerConfig& config);

} // namespace lingora::server
