/*
 * Answers short calls for a greeting, the recognition lines, the language lists and the text in an
 * image. Each method passes its request, its response and a handler to UnaryCall::start; the
 * handler fills the response and returns the status. The line and language lists are built anew
 * from the shared context at each call. An unknown language list is refused with a gRPC error
 * status, while a failed image reading is answered with code 1 and a message.
 */
#include "basic_services.h"

#include "content/languages.h"
#include "unary_call.h"

#include <algorithm>

namespace lingora::server {

// Configured lines win as soon as they are set, even if the list is empty. Otherwise
// kLineAddresses loopback entries are made up, numbered from 1 in both name and address, which all
// share the port held in the context at the time of the call.
std::vector<RecognitionLine> recognitionLines(const RpcContext& ctx) {
    if (ctx.configuredLines) return *ctx.configuredLines;
    std::vector<RecognitionLine> lines;
    for (int i = 1; i <= kLineAddresses; ++i)
        lines.push_back({QStringLiteral("Line %1").arg(i),
                         QStringLiteral("127.0.0.%1:%2").arg(i).arg(ctx.linePort.load())});
    return lines;
}

grpc::ServerUnaryReactor* HelloService::SayHello(grpc::CallbackServerContext*,
                                                 const hello::HelloRequest* request,
                                                 hello::HelloResponse* response) {
    return UnaryCall::start(ctx_.env, "/hello.HelloService/SayHello", *request, response,
                            [](const hello::HelloRequest& request, hello::HelloResponse& response) {
                                response.set_message("Hello " + request.name());
                                return grpc::Status::OK;
                            });
}

grpc::ServerUnaryReactor* SttService::SttList(grpc::CallbackServerContext*, const stt::SttRequest* request,
                                              stt::SttResponse* response) {
    // The handler reads ctx_ through this, so the service must live until the handler has run.
    return UnaryCall::start(ctx_.env, "/stt.SttService/SttList", *request, response,
                            [this](const stt::SttRequest&, stt::SttResponse& response) {
                                for (const RecognitionLine& line : recognitionLines(ctx_)) {
                                    auto* info = response.add_list();
                                    info->set_name(line.name.toStdString());
                                    info->set_endpoint(line.endpoint.toStdString());
                                }
                                response.set_code(0);
                                response.set_message("ok");
                                return grpc::Status::OK;
                            });
}

namespace {

// Compares addresses, not contents: a language counts as listed only if both pointers name the
// same object. A null pointer, as for a tag that is not found, adds nothing.
void addUnique(std::vector<const LanguageInfo*>& list, const LanguageInfo* language) {
    if (language && std::find(list.begin(), list.end(), language) == list.end()) list.push_back(language);
}

// The languages the recogniser has a model for; every language for one that takes any.
std::vector<const LanguageInfo*> spokenList(const RpcContext& ctx) {
    std::vector<const LanguageInfo*> out;
    // Just one of the two loops adds anything: an empty list takes the whole catalogue in its own
    // order, any other list keeps the recogniser's order.
    const QStringList heard = spokenLanguages(ctx.recognizer);
    for (const LanguageInfo& l : languageCatalogue()) {
        if (heard.isEmpty()) addUnique(out, &l);
    }
    for (const QString& tag : heard)
        addUnique(out, findLanguage(tag));
    return out;
}

// The client's defaults first (it starts with Chinese as the target; an engine that cannot
// translate into it says so per request), then every language an offered engine translates into.
std::vector<const LanguageInfo*> targetList(const RpcContext& ctx) {
    std::vector<const LanguageInfo*> out;
    for (const char* tag : {"zh-CN", "en-US"})
        addUnique(out, findLanguage(QLatin1String(tag)));
    const QStringList targets = ctx.engines.targets();
    // The result keeps pointers to the entries, so the catalogue must outlive it. The two defaults
    // are already in the list, and addUnique keeps them from appearing a second time.
    for (const LanguageInfo& l : languageCatalogue()) {
        if (targets.contains(baseLanguage(l.translateCode))) addUnique(out, &l);
    }
    return out;
}

} // namespace

grpc::ServerUnaryReactor* LanguageService::list(grpc::CallbackServerContext*,
                                                const language::LanguageRequest* request,
                                                language::LanguageList* response) {
    return UnaryCall::start(
        ctx_.env, "/language.LanguageService/list", *request, response,
        [this](const language::LanguageRequest& request, language::LanguageList& response) {
            // Checked before the list is chosen, since the choice below would treat any value but
            // 0 as a request for targets.
            if (request.translate() != 0 && request.translate() != 1)
                return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT,
                                    "translate must be 0 (spoken languages) or 1 (translation targets)");
            for (const LanguageInfo* l : request.translate() == 0 ? spokenList(ctx_) : targetList(ctx_)) {
                auto* out = response.add_languages();
                out->set_cnname(l->cnName.toStdString());
                out->set_enname(l->enName.toStdString());
                out->set_bcp47(l->bcp47.toStdString());
                out->set_transcribecode(l->transcribeCode.toStdString());
                out->set_translatecode(l->translateCode.toStdString());
                out->set_transcribeexample(l->transcribeExample.toStdString());
            }
            return grpc::Status::OK;
        });
}

grpc::ServerUnaryReactor* OcrService::img2Text(grpc::CallbackServerContext*, const ocr::OcrRequest* request,
                                               ocr::OcrResponse* response) {
    // Unlike the other handlers here, this one also passes ctx_.requests to start.
    return UnaryCall::start(
        ctx_.env, "/ocr.OcrService/img2Text", *request, response,
        [this](const ocr::OcrRequest& request, ocr::OcrResponse& response) {
            if (request.imagebuffer().empty())
                return reply(response, 1, QStringLiteral("imageBuffer is empty"));
            try {
                const std::string& image = request.imagebuffer();
                // fromRawData copies nothing: the array borrows the request's bytes and is valid
                // only as long as they are.
                const QString text =
                    ctx_.ocr.read(QByteArray::fromRawData(image.data(), qsizetype(image.size())));
                response.set_data(text.toStdString());
                // An image without text is a success with code 0 and empty data; only the message
                // tells it apart.
                return reply(response, 0,
                             text.isEmpty() ? QStringLiteral("no text found in the image")
                                            : QStringLiteral("ok"));
            } catch (const std::runtime_error& e) {
                // Covers std::runtime_error and what derives from it; other exceptions leave the
                // handler.
                return reply(response, 1, QString::fromUtf8(e.what()));
            }
        },
        &ctx_.requests);
}

} // namespace lingora::server
