// A deterministic recogniser for tests and demonstrations: it "hears" a configured text, one more
// word for every msPerWord of received audio, whatever the audio holds.
#pragma once

#include "recognizer.h"

namespace lingora::server {

class ScriptRecognizer final : public Recognizer {
  public:
    struct Sentence {
        QString text;
        std::vector<qsizetype> wordEnds; // text.left(wordEnds[k]) is the sentence up to word k
    };

    // Sentences end at '.', '!' or '?' before a space or the end, and at '。', '！' or '？'.
    // Words are separated by spaces; each Han or kana character is a word of its own.
    static std::vector<Sentence> split(const QString& script);

    // An empty script falls back to the default one.
    ScriptRecognizer(const QString& script, int msPerWord);

    std::vector<RecognitionResult> feed(std::span<const int16_t> samples) override;
    void reset() override;

  private:
    RecognitionResult revealWord();

    std::vector<Sentence> sentences_;
    int64_t samplesPerWord_;
    int64_t pending_ = 0; // samples heard since the last word
    size_t sentence_ = 0;
    size_t words_ = 0; // words of the current sentence revealed so far
};

} // namespace lingora::server
