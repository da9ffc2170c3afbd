/*
 * Answers translation calls and lists the engines, both through UnaryCall, which hands the
 * handlers their own copies of the messages. A translation runs on the shared request pool, since
 * an engine can be slow, while the list is built without a pool. Trouble with a text or an engine
 * is told by a code and a message in the response, and a text that could not be translated travels
 * back unchanged.
 */
#include "translation_service.h"

#include "unary_call.h"

#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcTranslation, "voxilo.translation")

namespace lingora::server {
namespace {

// The client's default target when it sends none.
const QString kDefaultTarget = QStringLiteral("zh-cn");

// The client's interface language from its "accept-language" metadata (bounded: it is only ever a
// short list of tags); empty when it sends none.
QString interfaceLanguageOf(const grpc::CallbackServerContext* context) {
    const auto& metadata = context->client_metadata();
    const auto found = metadata.find("accept-language");
    if (found == metadata.end()) return {};
    constexpr size_t kMaxLength = 256;
    // A metadata value is a pointer with a length and need not end in a zero byte, so the length
    // is passed along.
    return QString::fromUtf8(found->second.data(), qsizetype(std::min(found->second.size(), kMaxLength)));
}

} // namespace

grpc::ServerUnaryReactor* TranslationService::To(grpc::CallbackServerContext* context,
                                                 const translation::TranslationRequest* request,
                                                 translation::TranslationResponse* response) {
    // Read here and captured by value: the handler runs later on a pool thread, when a cancelled
    // call may already have taken its context away.
    const QString interfaceLanguage = interfaceLanguageOf(context);
    return UnaryCall::start(
        ctx_.env, "/translation.TranslationService/To", *request, response,
        [this, interfaceLanguage](const auto& request, auto& response) {
            return translate(request, response, interfaceLanguage);
        },
        &ctx_.requests);
}

grpc::ServerUnaryReactor* TranslationService::EngineList(grpc::CallbackServerContext*,
                                                         const translation::EngineListRequest* request,
                                                         translation::EngineListResponse* response) {
    return UnaryCall::start(ctx_.env, "/translation.TranslationService/EngineList", *request, response,
                            [this](const auto&, translation::EngineListResponse& response) {
                                for (const TranslationEngine* engine : ctx_.engines.listed()) {
                                    auto* out = response.add_engines();
                                    out->set_id(engine->id().toStdString());
                                    out->set_name(engine->name().toStdString());
                                    out->set_desc(engine->description().toStdString());
                                    for (const LanguagePair& pair : engine->pairs())
                                        out->add_pairs(pairCode(pair).toStdString());
                                }
                                response.set_code(0);
                                response.set_message("ok");
                                // The status must be OK for the list to arrive, because UnaryCall
                                // drops the filled response on any other.
                                return grpc::Status::OK;
                            });
}

grpc::Status TranslationService::translate(const translation::TranslationRequest& request,
                                           translation::TranslationResponse& response,
                                           const QString& interfaceLanguage) {
    const QString text = QString::fromStdString(request.sourcetext());
    if (text.trimmed().isEmpty()) return reply(response, 1, QStringLiteral("sourceText is empty"));
    const QString engineName = fromWire(request.engine());
    const TranslationEngine* engine = ctx_.engines.find(engineName);
    if (!engine) {
        QStringList known;
        for (const TranslationEngine* e : ctx_.engines.listed())
            known << e->id();
        // Both values go into one arg() call, so a client's engine name that itself contains %2 is
        // shown as sent and not replaced by the list.
        return reply(response, 1,
                     QStringLiteral("unknown translation engine \"%1\"; this server offers: %2")
                         .arg(engineName, known.join(QStringLiteral(", "))));
    }
    const QString to = request.tolang().empty() ? kDefaultTarget : fromWire(request.tolang());
    QString from = fromWire(request.fromlang());
    // Told before detection, so `from` is still what the client sent and may be empty here.
    ctx_.warmup.translated(fromWire(request.deviceid()), *engine, from, to);
    if (from.isEmpty()) from = engine->detect(text, to);
    // A text the engine cannot translate comes back as it is, so that the client's sessions go on,
    // with the reason for the user.
    response.set_text(text.toStdString());
    // There are two ways to fail: an empty result means the engine does not have the pair, an
    // exception means the attempt broke down. Both answer with kNotTranslatedCode and keep the
    // source text set above; the log gets the technical reason, the client a line made for its
    // interface language.
    try {
        const auto translated = engine->translate(text, from, to);
        if (!translated) {
            qCInfo(lcTranslation).noquote() << missingPairMessage(*engine, from, to);
            return reply(response, kNotTranslatedCode, missingPairLine(*engine, from, to, interfaceLanguage));
        }
        // Replaces the source text that was put in as the fallback.
        response.set_text(translated->toStdString());
    } catch (const std::exception& e) {
        qCWarning(lcTranslation) << engine->id() << "failed:" << e.what();
        return reply(response, kNotTranslatedCode,
                     failedTranslationLine(*engine, from, to, interfaceLanguage));
    }
    return reply(response, 0, QStringLiteral("ok"));
}

} // namespace lingora::server
