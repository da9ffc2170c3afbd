#include "recognition_session.h"

#include "audio_frames.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcRecognition, "voxilo.recognition")

namespace lingora::server {
namespace {

constexpr int kAcknowledgement = -1;
constexpr int kPartial = 0;
constexpr int kFinal = 1;
// A broken client may send nothing but bad frames; the first few say enough.
constexpr int64_t kLoggedRejections = 5;

voxilo::TextResponse acknowledgement(int64_t timestamp) {
    voxilo::TextResponse response;
    response.set_end(kAcknowledgement);
    response.set_timestamp(timestamp);
    return response;
}

} // namespace

RecognitionSession::RecognitionSession(DeviceStore& devices, StreamStats& stats,
                                       std::unique_ptr<Recognizer> recognizer)
    : devices_(devices), stats_(stats), recognizer_(std::move(recognizer)) {}

std::vector<voxilo::TextResponse> RecognitionSession::answer(const voxilo::AudioRequest& request) {
    // Configuration, handshake and heartbeat: an answer to each keeps a quiet connection alive.
    if (request.type() != kAudioFrame) return {acknowledgement(request.timestamp())};
    return hear(request);
}

std::vector<voxilo::TextResponse> RecognitionSession::hear(const voxilo::AudioRequest& request) {
    if (signedOff_) return {};
    if (isSignedOff(request.sessionid())) {
        signedOff_ = true;
        qCInfo(lcRecognition) << "session" << request.sessionid().c_str() << "belongs to a signed-off device";
        auto notice = acknowledgement(request.timestamp());
        notice.set_code(kSignedOffCode);
        notice.set_message(kSignedOffText.toStdString());
        return {notice};
    }
    std::vector<int16_t> samples;
    try {
        const std::string& frame = request.audiocontent();
        samples = decodeFrame(QByteArray::fromRawData(frame.data(), qsizetype(frame.size())));
    } catch (const std::exception& e) {
        reject(e.what());
        return {};
    }
    ++stats_.framesDecoded;
    audioTimestamp_ = request.timestamp();
    std::vector<voxilo::TextResponse> responses;
    for (const RecognitionResult& result : recognizer_->feed(samples)) {
        auto& response = responses.emplace_back();
        response.set_transcript(result.text.toStdString());
        response.set_end(result.final ? kFinal : kPartial);
        response.set_timestamp(audioTimestamp_);
    }
    return responses;
}

// The session id is "<device record id>-<start ms>-<random>"; ids of unknown records pass.
bool RecognitionSession::isSignedOff(const std::string& sessionId) {
    const auto dash = sessionId.find('-');
    bool ok = false;
    const qint64 recordId = QString::fromStdString(sessionId.substr(0, dash)).toLongLong(&ok);
    if (!ok) return false;
    try {
        return devices_.isSignedOff(recordId);
    } catch (const std::exception& e) {
        qCWarning(lcRecognition) << "cannot check the device of session" << sessionId.c_str() << ":"
                                 << e.what();
        return false;
    }
}

void RecognitionSession::reject(const char* why) {
    ++stats_.framesRejected;
    if (++rejected_ <= kLoggedRejections)
        qCWarning(lcRecognition) << "audio frame skipped:" << why
                                 << (rejected_ == kLoggedRejections ? "(further ones of this stream unlogged)"
                                                                    : "");
}

} // namespace lingora::server
