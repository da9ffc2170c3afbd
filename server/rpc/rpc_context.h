// What the gRPC services share: fault knobs, stores, engines and the operator's settings.
#pragma once

#include "content/ocr_engine.h"
#include "content/translation_engine.h"
#include "content/translator_warmup.h"
#include "gated_call.h"
#include "recognition/recognizer_pool.h"
#include "result_codes.h"
#include "server_config.h"
#include "store/device_store.h"
#include "store/login_store.h"
#include "stream_limits.h"
#include "stream_stats.h"

#include <QThreadPool>

#include <grpcpp/support/status.h>

#include <atomic>
#include <string>

namespace lingora::server {

struct RpcContext {
    CallEnv env;
    DeviceStore& devices;
    LoginStore& logins;
    const TranslationEngines& engines;
    std::optional<std::vector<RecognitionLine>> configuredLines;
    std::optional<UpdateOffer> update;
    QString loginConfirmUrl; // http://host:port/login/confirm
    StreamStats& streamStats;
    StreamLimits& streamLimits;
    RecognizerPool& recognizers; // for the streams, made from `recognizer`
    RecognizerConfig recognizer;
    // Slow work never runs on gRPC's threads: speech decoding on one pool, the other engines
    // (translation, OCR) on another, so that a slow translation cannot hold up a transcript.
    QThreadPool& decoding;
    QThreadPool& requests;
    OcrEngine& ocr;
    TranslatorWarmup& warmup;
    std::atomic<quint16> linePort{0}; // known once the gRPC server has bound it
};

// How every service answers a device that has been signed off.
inline constexpr int kSignedOffCode = result_code::signedOff;
inline const QString kSignedOffText = QStringLiteral("this device has been signed off; please sign in again");
// How a translation that did not happen is answered; the text comes back untranslated.
inline constexpr int kNotTranslatedCode = result_code::notTranslated;
// How the recognition stream tells that it cannot hear the spoken language.
inline constexpr int kLanguageUnavailableCode = result_code::noSpeechModel;

// One recognition line per loopback address 127.0.0.1 … 127.0.0.<kLineAddresses>.
inline constexpr int kLineAddresses = 5;

// The configured lines, else the server's own lines on the line port.
std::vector<RecognitionLine> recognitionLines(const RpcContext& ctx);

inline QString fromWire(const std::string& s) {
    return QString::fromStdString(s).trimmed();
}

// Sets the `code` and `message` every own response carries; a non-zero code with a readable message
// is how a service refuses a request it cannot serve.
template <typename Response> grpc::Status reply(Response& response, int code, const QString& message) {
    response.set_code(code);
    response.set_message(message.toStdString());
    return grpc::Status::OK;
}

} // namespace lingora::server
