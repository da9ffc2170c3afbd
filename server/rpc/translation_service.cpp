#include "translation_service.h"

#include "unary_call.h"

namespace lingora::server {

grpc::ServerUnaryReactor* TranslationService::To(grpc::CallbackServerContext*,
                                                 const translation::TranslationRequest* request,
                                                 translation::TranslationResponse* response) {
    return UnaryCall::start(ctx_.env, "/translation.TranslationService/To", response,
                            [=, this] { return translate(*request, *response); });
}

grpc::ServerUnaryReactor* TranslationService::EngineList(grpc::CallbackServerContext*,
                                                         const translation::EngineListRequest*,
                                                         translation::EngineListResponse* response) {
    return UnaryCall::start(ctx_.env, "/translation.TranslationService/EngineList", response, [=, this] {
        for (const auto& engine : ctx_.engines.all()) {
            auto* out = response->add_engines();
            out->set_id(engine->id().toStdString());
            out->set_name(engine->name().toStdString());
            out->set_desc(engine->description().toStdString());
        }
        response->set_code(0);
        response->set_message("ok");
        return grpc::Status::OK;
    });
}

grpc::Status TranslationService::translate(const translation::TranslationRequest& request,
                                           translation::TranslationResponse& response) {
    const QString text = QString::fromStdString(request.sourcetext());
    if (text.trimmed().isEmpty()) return reply(response, 1, QStringLiteral("sourceText is empty"));
    const QString engineName = fromWire(request.engine());
    const TranslationEngine* engine = ctx_.engines.find(engineName);
    if (!engine) {
        QStringList known;
        for (const auto& e : ctx_.engines.all())
            known << e->id();
        return reply(response, 1,
                     QStringLiteral("unknown translation engine \"%1\"; this server offers: %2")
                         .arg(engineName, known.join(QStringLiteral(", "))));
    }
    const QString from = fromWire(request.fromlang());
    const QString to = request.tolang().empty() ? QStringLiteral("zh-cn") : fromWire(request.tolang());
    const auto translated = engine->translate(text, from, to);
    if (!translated)
        return reply(response, 1,
                     QStringLiteral("%1 cannot translate from %2 to %3")
                         .arg(engine->name(), from.isEmpty() ? QStringLiteral("auto") : from, to));
    response.set_text(translated->toStdString());
    response.set_code(0);
    response.set_message("ok");
    return grpc::Status::OK;
}

} // namespace lingora::server
