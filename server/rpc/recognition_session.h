// What one recognition stream answers, message by message: an acknowledgement for every control
// message, the recogniser's text for audio, and 401 once the sending device is signed off. Knows
// nothing of the call's flow; one message at a time.
#pragma once

#include "recognition/recognizer.h"
#include "rpc_context.h"

#include "voxilo.pb.h"

#include <memory>
#include <vector>

namespace lingora::server {

class RecognitionSession {
  public:
    static constexpr int kAudioFrame = 0;

    RecognitionSession(DeviceStore& devices, StreamStats& stats, std::unique_ptr<Recognizer> recognizer);

    std::vector<voxilo::TextResponse> answer(const voxilo::AudioRequest& request);

  private:
    std::vector<voxilo::TextResponse> hear(const voxilo::AudioRequest& request);
    bool isSignedOff(const std::string& sessionId);
    void reject(const char* why);

    DeviceStore& devices_;
    StreamStats& stats_;
    std::unique_ptr<Recognizer> recognizer_;
    int64_t audioTimestamp_ = 0; // the client's send time of the newest audio frame
    bool signedOff_ = false;
    int64_t rejected_ = 0;
};

} // namespace lingora::server
