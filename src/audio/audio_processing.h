// Echo cancellation, gain control and noise suppression of captured speech, over WebRTC's audio
// processing module; 16 kHz mono 16-bit samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace webrtc {
class AudioProcessing;
class AudioFrame;
} // namespace webrtc

namespace lingora {

// Not thread-safe: one thread feeds both directions. Throws AppError when the module cannot be set up.
class VoiceProcessor {
  public:
    static constexpr int sampleRate = 16000;
    static constexpr std::size_t frameSamples = 160; // the module works in 10 ms frames

    VoiceProcessor(bool echoCancel, bool autoGain, bool noiseSuppress);
    ~VoiceProcessor();
    VoiceProcessor(const VoiceProcessor&) = delete;
    VoiceProcessor& operator=(const VoiceProcessor&) = delete;

    // What the machine plays (the echo's source); feed it before the near end it may echo into.
    void farEnd(const int16_t* samples, std::size_t count);
    // Cleans captured samples in place. Any length: whole frames are processed as they fill. While
    // every call brings whole frames the output is not delayed; from the first call that ends
    // inside a frame on, it runs 159 samples (a frame less one) behind, silence filling the gap.
    void process(int16_t* samples, std::size_t count);
    // How long the far end takes to come back as echo in the near end, as far as it is known; the
    // canceller also estimates the delay itself.
    void setStreamDelayMs(int ms) { delayMs_ = ms; }

    bool echoCancel() const { return echoCancel_; }

  private:
    const bool echoCancel_;
    int delayMs_ = 0;
    std::unique_ptr<webrtc::AudioProcessing> apm_;
    std::unique_ptr<webrtc::AudioFrame> frame_;
    std::vector<int16_t> farPending_;
    std::vector<int16_t> nearPending_;
    std::vector<int16_t> processed_;
};

} // namespace lingora
