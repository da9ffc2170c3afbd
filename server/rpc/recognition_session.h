// What one recognition stream answers, message by message, whatever carries it (a gRPC call or a
// QUIC connection): an acknowledgement for every control message, the recogniser's text for audio,
// 401 once the sending device is signed off, a notice once for a spoken language the recogniser
// has no model for, and what the stream's fault knob makes of these answers. Knows nothing of the
// transport's flow or threads; one message at a time.
#pragma once

#include "faults.h"
#include "recognition/frame_start_repair.h"
#include "recognition/recognizer.h"
#include "rpc_context.h"

#include "voxilo.pb.h"

#include <memory>
#include <vector>

namespace lingora::server {

class RecognitionSession {
  public:
    static constexpr int kAudioFrame = 0;

    // The recogniser is made when the first audio arrives, so that loading a model costs nothing
    // to a stream that sends none.
    RecognitionSession(DeviceStore& devices, StreamStats& stats, RecognizerConfig recognizer);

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
    RecognizerConfig config_;
    QStringList languages_; // what the recogniser hears; empty: any language
    std::unique_ptr<Recognizer> recognizer_;
    FrameStartRepair frameStarts_;
    QString recognizerError_;    // why the recogniser could not be made; told once
    QString refusedLanguage_;    // the language last told to have no model
    int64_t audioTimestamp_ = 0; // the client's send time of the newest audio frame
    bool signedOff_ = false;
    int64_t rejected_ = 0;
    int64_t messages_ = 0; // answered so far
};

} // namespace lingora::server
