/*
 * Plays a fixed text back as recognition results, paced by the amount of audio received. The
 * constructor splits the script into sentences and notes where each word ends. feed counts samples
 * and, for each word's worth, calls revealWord, which returns a growing prefix of the current
 * sentence. The prefix that reaches the last word is final, and the next sentence follows.
 */
#include "script_recognizer.h"

#include <algorithm>

namespace lingora::server {
namespace {

bool isWideTerminator(QChar c) {
    return c == QChar(0x3002) || c == QChar(0xFF01) || c == QChar(0xFF1F); // 。！？
}

bool isTerminator(QChar c) {
    return c == QLatin1Char('.') || c == QLatin1Char('!') || c == QLatin1Char('?') || isWideTerminator(c);
}

// Scripts written without spaces between words.
bool isCharacterWord(QChar c) {
    const QChar::Script s = c.script();
    return s == QChar::Script_Han || s == QChar::Script_Hiragana || s == QChar::Script_Katakana;
}

// A run of terminators ends a sentence at its last one; "3.5" and "voxilo.server" do not.
bool endsSentence(const QString& script, qsizetype i) {
    if (!isTerminator(script[i])) return false;
    if (i + 1 == script.size()) return true;
    const QChar next = script[i + 1];
    return !isTerminator(next) && (next.isSpace() || isWideTerminator(script[i]));
}

// Closing punctuation stays with the character before it: "你好。" has word ends 1 and 3, not 2.
bool endsWord(QChar c, QChar next) {
    if (c.isSpace()) return false;
    return next.isSpace() || (isCharacterWord(c) && !next.isPunct()) || isCharacterWord(next);
}

} // namespace

std::vector<ScriptRecognizer::Sentence> ScriptRecognizer::split(const QString& script) {
    std::vector<Sentence> sentences;
    Sentence current;
    const auto close = [&] {
        // Punctuation alone is no sentence.
        if (std::any_of(current.text.begin(), current.text.end(),
                        [](QChar c) { return c.isLetterOrNumber(); }))
            sentences.push_back(std::move(current));
        current = {};
    };
    for (qsizetype i = 0; i < script.size(); ++i) {
        const QChar c = script[i];
        if (current.text.isEmpty() && c.isSpace()) continue;
        current.text += c;
        const bool sentenceEnds = endsSentence(script, i);
        // A space stands in for the next character at a sentence's end, so the last word gets its
        // end too and wordEnds of a kept sentence is never empty.
        const QChar next = sentenceEnds || i + 1 == script.size() ? QChar(QLatin1Char(' ')) : script[i + 1];
        if (endsWord(c, next)) current.wordEnds.push_back(current.text.size());
        if (sentenceEnds) close();
    }
    close();
    return sentences;
}

ScriptRecognizer::ScriptRecognizer(const QString& script, int msPerWord)
    : sentences_(split(script)),
      samplesPerWord_(std::max<int64_t>(1, int64_t(kSampleRate) * msPerWord / 1000)) {
    // revealWord indexes sentences_ and divides by its size, so the list must not be empty.
    if (sentences_.empty()) sentences_ = split(RecognizerConfig::kDefaultScript);
}

void ScriptRecognizer::reset() {
    pending_ = 0;
    sentence_ = 0;
    words_ = 0;
}

std::vector<RecognitionResult> ScriptRecognizer::feed(std::span<const int16_t> samples) {
    std::vector<RecognitionResult> results;
    pending_ += int64_t(samples.size());
    // With 4800 samples per word, 10000 samples give two results and leave 400 for the next call.
    for (; pending_ >= samplesPerWord_; pending_ -= samplesPerWord_)
        results.push_back(revealWord());
    return results;
}

RecognitionResult ScriptRecognizer::revealWord() {
    const Sentence& sentence = sentences_[sentence_];
    ++words_;
    // For "Hi there." the word ends are 2 and 9: first "Hi", then the whole sentence as final.
    RecognitionResult result{sentence.text.left(sentence.wordEnds[words_ - 1]),
                             words_ == sentence.wordEnds.size()};
    if (result.final) {
        words_ = 0;
        sentence_ = (sentence_ + 1) % sentences_.size(); // after the last sentence, start over
    }
    return result;
}

} // namespace lingora::server
