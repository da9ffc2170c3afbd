#include "pocketsphinx_recognizer.h"

#include <pocketsphinx.h>

#include <QFile>

#include <stdexcept>

namespace lingora::server {
namespace {

// The decoder's words, lower case and space-separated, as a sentence: its first letter upper case.
QString sentence(const char* hyp) {
    QString text = QString::fromUtf8(hyp ? hyp : "").simplified();
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    return text;
}

} // namespace

PocketSphinxRecognizer::PocketSphinxRecognizer(const RecognizerConfig& config) {
    const QByteArray hmm = QFile::encodeName(config.acousticModel);
    const QByteArray lm = QFile::encodeName(config.languageModel);
    const QByteArray dict = QFile::encodeName(config.dictionary);
    // The decoder's own log would go to standard error at every utterance.
    cmd_ln_t* args = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(),
                                 "-dict", dict.constData(), "-logfn", "/dev/null", nullptr);
    if (!args) throw std::runtime_error("the speech recogniser's settings were refused");
    decoder_ = ps_init(args);
    cmd_ln_free_r(args); // the decoder holds its own reference
    if (!decoder_)
        throw std::runtime_error(
            QStringLiteral("the speech model in %1 does not load").arg(config.acousticModel).toStdString());
    ps_start_utt(decoder_);
    pending_.reserve(kStepSamples);
}

PocketSphinxRecognizer::~PocketSphinxRecognizer() {
    if (decoder_) ps_free(decoder_);
}

std::vector<RecognitionResult> PocketSphinxRecognizer::feed(std::span<const int16_t> samples) {
    std::vector<RecognitionResult> results;
    while (!samples.empty()) {
        const size_t take = std::min(samples.size(), size_t(kStepSamples) - pending_.size());
        pending_.insert(pending_.end(), samples.begin(), samples.begin() + take);
        samples = samples.subspan(take);
        if (pending_.size() == size_t(kStepSamples)) {
            step(pending_, results);
            pending_.clear();
        }
    }
    return results;
}

void PocketSphinxRecognizer::step(std::span<const int16_t> samples, std::vector<RecognitionResult>& results) {
    ps_process_raw(decoder_, samples.data(), samples.size(), FALSE, FALSE);
    const bool inSpeech = ps_get_in_speech(decoder_) != 0;
    const bool wasInSpeech = inSpeech_;
    inSpeech_ = inSpeech;
    if (!inSpeech) {
        // Speech followed by a pause ends the sentence; silence alone is not decoded further.
        if (wasInSpeech) endUtterance(results);
        return;
    }
    utteranceSamples_ += int64_t(samples.size());
    sincePartial_ += int64_t(samples.size());
    if (utteranceSamples_ >= kMaxUtteranceSamples) {
        endUtterance(results);
        return;
    }
    if (sincePartial_ < kPartialEverySamples) return;
    sincePartial_ = 0;
    QString text = hypothesis();
    if (text.isEmpty() || text == lastPartial_) return;
    lastPartial_ = text;
    results.push_back({std::move(text), false});
}

QString PocketSphinxRecognizer::hypothesis() const {
    int32 score = 0;
    return sentence(ps_get_hyp(decoder_, &score));
}

void PocketSphinxRecognizer::endUtterance(std::vector<RecognitionResult>& results) {
    ps_end_utt(decoder_);
    QString text = hypothesis();
    // The final search may find nothing where the partials showed words; the client keeps what it
    // showed, so the sentence closes with that text rather than with nothing.
    if (text.isEmpty()) text = lastPartial_;
    if (!text.isEmpty()) results.push_back({std::move(text), true});
    lastPartial_.clear();
    utteranceSamples_ = 0;
    sincePartial_ = 0;
    inSpeech_ = false;
    ps_start_utt(decoder_);
}

std::vector<RecognitionResult> PocketSphinxRecognizer::finish() {
    std::vector<RecognitionResult> results;
    if (!pending_.empty()) {
        step(pending_, results);
        pending_.clear();
    }
    if (inSpeech_ || !lastPartial_.isEmpty()) endUtterance(results);
    return results;
}

void PocketSphinxRecognizer::reset() {
    // The utterance in progress is dropped unheard; the model stays loaded.
    ps_end_utt(decoder_);
    ps_start_utt(decoder_);
    pending_.clear();
    inSpeech_ = false;
    utteranceSamples_ = 0;
    sincePartial_ = 0;
    lastPartial_.clear();
}

} // namespace lingora::server
