/*
 * Turns each incoming message into the list of responses owed for it. Control messages are
 * acknowledged at once, while audio passes in turn a sign-off check, decoding, a language check
 * and the lazily taken recogniser, each of which can end the path early with a notice or with
 * nothing. signedOff_, recognizerError_ and refusedLanguage_ remember such refusals, so that the
 * client is not told again at every frame. Faults are applied last, to answers already made, so
 * they change what the client sees but not the recogniser's state.
 */
#include "recognition_session.h"

#include "content/languages.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcRecognition, "voxilo.recognition")

namespace lingora::server {
namespace {

// Values of the response's end field: text results use 0 or 1, so -1 marks a response that carries
// no transcript.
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

// Built on an acknowledgement, so end stays -1 and the response is not marked as recognised text.
voxilo::TextResponse notice(int64_t timestamp, int code, const QString& message) {
    auto response = acknowledgement(timestamp);
    response.set_code(code);
    response.set_message(message.toStdString());
    return response;
}

QStringList namesOf(const QStringList& tags) {
    QStringList names;
    for (const QString& tag : tags)
        names << languageName(tag);
    return names;
}

} // namespace

// Audio received is set against the clock since the first audio. For example, 48,000 bytes make
// 6000 ms; arriving within half a second they put the stream 5500 ms ahead, over kBurstMs, so the
// message gets kBulk. Once the clock has caught up to within 5000 ms, later messages are kLive
// again.
int AudioPace::add(const voxilo::AudioRequest& request) {
    const auto now = std::chrono::steady_clock::now();
    // Control messages leave audioMs_ at 0, so the clock restarts with each of them until audio
    // arrives.
    if (audioMs_ == 0) start_ = now;
    // 4-bit samples at 16 kHz: 8 bytes a millisecond, give or take a frame's header.
    if (request.type() == RecognitionSession::kAudioFrame)
        audioMs_ += qint64(request.audiocontent().size()) / 8;
    const qint64 elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(now - start_).count();
    return audioMs_ - elapsedMs > kBurstMs ? kBulk : kLive;
}

RecognitionSession::RecognitionSession(DeviceStore& devices, StreamStats& stats, RecognizerPool& recognizers,
                                       TranslatorWarmup* warmup)
    : devices_(devices), stats_(stats), recognizers_(recognizers), warmup_(warmup),
      languages_(spokenLanguages(recognizers.config())) {}

std::vector<voxilo::TextResponse> RecognitionSession::answer(const voxilo::AudioRequest& request) {
    // Configuration, handshake and heartbeat: an answer to each keeps a quiet connection alive.
    if (request.type() != kAudioFrame) return {acknowledgement(request.timestamp())};
    return hear(request);
}

std::vector<voxilo::TextResponse> RecognitionSession::answer(const voxilo::AudioRequest& request,
                                                             const std::optional<Fault>& fault) {
    // Counted before the answer is made, so a message whose handling throws also uses up the first
    // place.
    const bool first = messages_++ == 0;
    // Answering comes before shaping, so audio sent under a silent fault still reaches the
    // recogniser.
    return shaped(answer(request), fault, first);
}

std::vector<voxilo::TextResponse> RecognitionSession::finish(const std::optional<Fault>& fault) {
    // Never the first message, so handshakeOnly withholds the closing text as well.
    return shaped(finish(), fault, false);
}

std::vector<voxilo::TextResponse> RecognitionSession::shaped(std::vector<voxilo::TextResponse> responses,
                                                             const std::optional<Fault>& fault, bool first) {
    if (!fault) return responses;
    if (fault->silent || (fault->handshakeOnly && !first)) return {};
    if (fault->responseCode) {
        for (auto& response : responses)
            overrideResponseCode(response, *fault->responseCode, fault->responseMessage);
    }
    return responses;
}

std::vector<voxilo::TextResponse> RecognitionSession::hear(const voxilo::AudioRequest& request) {
    if (signedOff_) return {};
    if (isSignedOff(request.sessionid())) {
        // Stays set for the rest of the stream, so the store is not asked again. Until then each
        // audio frame asks it, which lets a sign-off take effect in mid-stream.
        signedOff_ = true;
        qCInfo(lcRecognition) << "session" << request.sessionid().c_str() << "belongs to a signed-off device";
        return {notice(request.timestamp(), kSignedOffCode, kSignedOffText)};
    }
    std::vector<int16_t> samples;
    try {
        const std::string& frame = request.audiocontent();
        // fromRawData wraps the bytes without copying them, so the request has to outlive this
        // call. Decoding comes before the language check, so frameStarts_ sees the frames of a
        // refused language too.
        samples = frameStarts_.decode(QByteArray::fromRawData(frame.data(), qsizetype(frame.size())));
    } catch (const std::exception& e) {
        reject(e.what());
        return {};
    }
    ++stats_.framesDecoded;
    // Set only by frames that decoded. finish() has no request of its own and stamps its text with
    // this time.
    audioTimestamp_ = request.timestamp();
    std::vector<voxilo::TextResponse> responses;
    if (!hears(request, responses)) return responses;
    // Read before ensureRecognizer fills the lease, so the warmup hears of the stream once, at the
    // frame that takes the recogniser.
    const bool starting = !recognizer_;
    if (!ensureRecognizer(responses)) return responses;
    // The session's translations follow its first sentence: their translator can start now.
    if (starting && warmup_)
        warmup_->streamStarted(QString::fromStdString(request.deviceid()),
                               QString::fromStdString(request.language()));
    return textOf(recognizer_->feed(samples));
}

std::vector<voxilo::TextResponse> RecognitionSession::finish() {
    if (!recognizer_ || signedOff_) return {};
    return textOf(recognizer_->finish());
}

bool RecognitionSession::hears(const voxilo::AudioRequest& request,
                               std::vector<voxilo::TextResponse>& responses) {
    // A frame without a language is taken to be in the language the recogniser hears.
    if (languages_.isEmpty() || !request.has_language()) return true;
    const QString language = QString::fromStdString(request.language()).trimmed();
    const QString base = baseLanguage(language);
    for (const QString& tag : languages_) {
        if (baseLanguage(tag) == base) {
            // Forgetting the refusal lets the notice return: unsupported A, supported B, then A
            // again gives two notices.
            refusedLanguage_.clear();
            return true;
        }
    }
    if (language != refusedLanguage_) {
        refusedLanguage_ = language;
        qCInfo(lcRecognition) << "no speech model for" << language;
        // The two-argument arg fills both markers in one pass, so a percent sign inside a name is
        // not taken for a marker.
        responses.push_back(
            notice(request.timestamp(), kLanguageUnavailableCode,
                   QStringLiteral("Speech in %1 cannot be recognised here: this server only has a speech "
                                  "model for %2. Choose %2 as the spoken language to see a transcript.")
                       .arg(languageName(language), namesOf(languages_).join(QStringLiteral(", ")))));
    }
    return false;
}

// A failed take is remembered, so later frames return false at once without asking the pool again
// or repeating the notice.
bool RecognitionSession::ensureRecognizer(std::vector<voxilo::TextResponse>& responses) {
    if (recognizer_) return true;
    if (!recognizerError_.isEmpty()) return false;
    try {
        recognizer_ = recognizers_.take();
        return true;
    } catch (const std::exception& e) {
        recognizerError_ = QString::fromUtf8(e.what());
        qCWarning(lcRecognition) << "no recogniser for this stream:" << e.what();
        responses.push_back(notice(
            audioTimestamp_, kLanguageUnavailableCode,
            QStringLiteral("Speech recognition is not available on this server: %1").arg(recognizerError_)));
        return false;
    }
}

std::vector<voxilo::TextResponse>
RecognitionSession::textOf(const std::vector<RecognitionResult>& results) const {
    std::vector<voxilo::TextResponse> responses;
    for (const RecognitionResult& result : results) {
        auto& response = responses.emplace_back();
        response.set_transcript(result.text.toStdString());
        response.set_end(result.final ? kFinal : kPartial);
        // Results carry the newest frame's time, not the time at which their own words were
        // spoken.
        response.set_timestamp(audioTimestamp_);
    }
    return responses;
}

// The session id is "<device record id>-<start ms>-<random>"; ids of unknown records pass.
bool RecognitionSession::isSignedOff(const std::string& sessionId) {
    // For "42-1700-9" the part before the first dash gives record 42. Without a dash, find returns
    // npos and substr takes the whole id.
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

// Each rejection is counted in the stats, but the log stops after the fifth, which says so itself.
void RecognitionSession::reject(const char* why) {
    ++stats_.framesRejected;
    if (++rejected_ <= kLoggedRejections)
        qCWarning(lcRecognition) << "audio frame skipped:" << why
                                 << (rejected_ == kLoggedRejections ? "(further ones of this stream unlogged)"
                                                                    : "");
}

} // namespace lingora::server
