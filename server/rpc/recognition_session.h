// What one recognition stream answers, message by message, whatever carries it (a gRPC call or a
// QUIC connection): an acknowledgement for every control message, the recogniser's text for audio,
// 401 once the sending device is signed off, a notice once for a spoken language the recogniser
// has no model for, and what the stream's fault knob makes of these answers. Knows nothing of the
// transport's flow or threads; one message at a time.
#pragma once

#include "faults.h"
#include "recognition/frame_start_repair.h"
#include "recognition/recognizer_pool.h"
#include "rpc_context.h"

#include "voxilo.pb.h"

#include <chrono>
#include <memory>
#include <vector>

namespace lingora::server {

// Whether a stream's audio comes at the pace it is spoken. A live session sends in real time, with
// bursts after a reconnection (the last seconds again); a stream far ahead of real time is a file or
// a flood, decoded when the live ones have had their turn, so that no client can delay the others'
// results by sending faster.
class AudioPace {
  public:
    // How far ahead of real time a stream may be and still count as live.
    static constexpr qint64 kBurstMs = 5000;
    static constexpr int kLive = 1;
    static constexpr int kBulk = 0;

    // Counts the message's audio; the decoding priority the stream has now.
    int add(const voxilo::AudioRequest& request);

  private:
    std::chrono::steady_clock::time_point start_;
    qint64 audioMs_ = 0;
};

class RecognitionSession {
  public:
    static constexpr int kAudioFrame = 0;

    // The recogniser is taken from the pool when the first audio arrives, so that a stream that
    // sends none holds none; it goes back to the pool with the session.
    // `warmup` (may be null) hears which device starts speaking in which language.
    RecognitionSession(DeviceStore& devices, StreamStats& stats, RecognizerPool& recognizers,
                       TranslatorWarmup* warmup = nullptr);

    std::vector<voxilo::TextResponse> answer(const voxilo::AudioRequest& request);
    // The answers the client gets under the knob in force: none while silent, none after the first
    // message under handshakeOnly, the knob's response code in each. Audio is heard either way.
    std::vector<voxilo::TextResponse> answer(const voxilo::AudioRequest& request,
                                             const std::optional<Fault>& fault);
    // The client has sent its last message: the sentence in progress as a final result.
    std::vector<voxilo::TextResponse> finish();
    std::vector<voxilo::TextResponse> finish(const std::optional<Fault>& fault);

  private:
    static std::vector<voxilo::TextResponse> shaped(std::vector<voxilo::TextResponse> responses,
                                                    const std::optional<Fault>& fault, bool first);
    std::vector<voxilo::TextResponse> hear(const voxilo::AudioRequest& request);
    // Whether the recogniser hears this language; the notice when it does not, once per language.
    bool hears(const voxilo::AudioRequest& request, std::vector<voxilo::TextResponse>& responses);
    bool ensureRecognizer(std::vector<voxilo::TextResponse>& responses);
    std::vector<voxilo::TextResponse> textOf(const std::vector<RecognitionResult>& results) const;
    bool isSignedOff(const std::string& sessionId);
    void reject(const char* why);

    DeviceStore& devices_;
    StreamStats& stats_;
    RecognizerPool& recognizers_;
    TranslatorWarmup* warmup_;
    QStringList languages_; // what the recogniser hears; empty: any language
    RecognizerPool::Lease recognizer_;
    FrameStartRepair frameStarts_;
    QString recognizerError_;    // why the recogniser could not be made; told once
    QString refusedLanguage_;    // the language last told to have no model
    int64_t audioTimestamp_ = 0; // the client's send time of the newest audio frame
    bool signedOff_ = false;
    int64_t rejected_ = 0;
    int64_t messages_ = 0; // answered so far
};

} // namespace lingora::server
