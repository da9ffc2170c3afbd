#include "audio_processing.h"

#include "app_error.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <algorithm>

namespace lingora {

namespace {

void check(int rc, const char* what) {
    if (rc != webrtc::AudioProcessing::kNoError)
        throw AppError(QStringLiteral("audio processing: %1 failed (%2)").arg(QLatin1String(what)).arg(rc));
}

void load(webrtc::AudioFrame& frame, const int16_t* samples) {
    frame.UpdateFrame(0, 0, samples, VoiceProcessor::frameSamples, VoiceProcessor::sampleRate,
                      webrtc::AudioFrame::kNormalSpeech, webrtc::AudioFrame::kVadUnknown, 1);
}

} // namespace

VoiceProcessor::VoiceProcessor(bool echoCancel, bool autoGain, bool noiseSuppress)
    : echoCancel_(echoCancel), frame_(std::make_unique<webrtc::AudioFrame>()) {
    webrtc::Config config;
    // The far end comes from another device than the microphone, through buffers of unknown size:
    // let the canceller find the delay itself and keep a long filter.
    config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(echoCancel));
    config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(echoCancel));
    // The analog gain controller would expect us to drive the device's volume; we do not.
    config.Set<webrtc::ExperimentalAgc>(new webrtc::ExperimentalAgc(false));
    apm_.reset(webrtc::AudioProcessing::Create(config));
    if (!apm_) throw AppError(QStringLiteral("audio processing: the module could not be created"));
    using AP = webrtc::AudioProcessing;
    check(apm_->Initialize(sampleRate, sampleRate, sampleRate, AP::kMono, AP::kMono, AP::kMono),
          "initialise");
    if (echoCancel || autoGain || noiseSuppress)
        check(apm_->high_pass_filter()->Enable(true), "high-pass filter");
    if (echoCancel) {
        auto* ec = apm_->echo_cancellation();
        check(ec->enable_drift_compensation(false), "drift compensation");
        check(ec->set_suppression_level(webrtc::EchoCancellation::kHighSuppression),
              "echo suppression level");
        check(ec->Enable(true), "echo cancellation");
    }
    if (autoGain) {
        auto* gc = apm_->gain_control();
        check(gc->set_mode(webrtc::GainControl::kAdaptiveDigital), "gain mode");
        check(gc->Enable(true), "gain control");
    }
    if (noiseSuppress) {
        check(apm_->noise_suppression()->set_level(webrtc::NoiseSuppression::kHigh), "noise level");
        check(apm_->noise_suppression()->Enable(true), "noise suppression");
    }
}

VoiceProcessor::~VoiceProcessor() = default;

void VoiceProcessor::farEnd(const int16_t* samples, std::size_t count) {
    if (!echoCancel_) return;
    farPending_.insert(farPending_.end(), samples, samples + count);
    std::size_t used = 0;
    for (; farPending_.size() - used >= frameSamples; used += frameSamples) {
        load(*frame_, farPending_.data() + used);
        apm_->AnalyzeReverseStream(frame_.get());
    }
    farPending_.erase(farPending_.begin(), farPending_.begin() + used);
}

void VoiceProcessor::process(int16_t* samples, std::size_t count) {
    nearPending_.insert(nearPending_.end(), samples, samples + count);
    std::size_t used = 0;
    for (; nearPending_.size() - used >= frameSamples; used += frameSamples) {
        load(*frame_, nearPending_.data() + used);
        if (echoCancel_) apm_->set_stream_delay_ms(delayMs_);
        // At this fixed format the module has no reason to fail; the frame is taken as it comes back.
        apm_->ProcessStream(frame_.get());
        processed_.insert(processed_.end(), frame_->data_, frame_->data_ + frameSamples);
    }
    nearPending_.erase(nearPending_.begin(), nearPending_.begin() + used);
    // A partial frame is waiting and too little is processed: from here on the output runs one frame
    // less a sample behind, which no later piece can outrun, so this happens at most once.
    if (processed_.size() < count) processed_.insert(processed_.begin(), frameSamples - 1, 0);
    std::copy_n(processed_.begin(), count, samples);
    processed_.erase(processed_.begin(), processed_.begin() + count);
}

} // namespace lingora
