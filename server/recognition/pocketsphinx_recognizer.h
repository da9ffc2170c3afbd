// Speech recognition with PocketSphinx: streaming partial results while speech goes on, and a final
// result when a pause ends the utterance. One decoder per stream.
#pragma once

#include "recognizer.h"

struct ps_decoder_s;

namespace lingora::server {

class PocketSphinxRecognizer final : public Recognizer {
  public:
    // Audio is decoded in steps of this many samples (100 ms), so that the end of speech is noticed
    // within one step whatever the client's frame size.
    static constexpr int kStepSamples = kSampleRate / 10;
    // A partial result goes out at most once per this much audio (300 ms).
    static constexpr int kPartialEverySamples = kSampleRate * 3 / 10;
    // Speech without a pause is cut into sentences of at most this length (30 s).
    static constexpr int64_t kMaxUtteranceSamples = int64_t(kSampleRate) * 30;

    // Loads the model; throws std::runtime_error when it does not load.
    explicit PocketSphinxRecognizer(const RecognizerConfig& config);
    ~PocketSphinxRecognizer() override;
    PocketSphinxRecognizer(const PocketSphinxRecognizer&) = delete;
    PocketSphinxRecognizer& operator=(const PocketSphinxRecognizer&) = delete;

    std::vector<RecognitionResult> feed(std::span<const int16_t> samples) override;
    std::vector<RecognitionResult> finish() override;
    void reset() override;

  private:
    void step(std::span<const int16_t> samples, std::vector<RecognitionResult>& results);
    QString hypothesis() const;
    // Ends the utterance and starts the next one; its final result, if it heard anything.
    void endUtterance(std::vector<RecognitionResult>& results);

    ps_decoder_s* decoder_ = nullptr;
    std::vector<int16_t> pending_; // less than one step, waiting for more
    bool inSpeech_ = false;
    int64_t utteranceSamples_ = 0;
    int64_t sincePartial_ = 0;
    QString lastPartial_;
};

} // namespace lingora::server
