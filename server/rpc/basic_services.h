// The small services: liveness, recognition lines, language lists and text recognition.
#pragma once

#include "rpc_context.h"

#include "hello.grpc.pb.h"
#include "language.grpc.pb.h"
#include "ocr.grpc.pb.h"
#include "stt.grpc.pb.h"

namespace lingora::server {

// Greets with the name as sent; an empty name is accepted and gives just "Hello ".
class HelloService final : public hello::HelloService::CallbackService {
  public:
    explicit HelloService(RpcContext& ctx) : ctx_(ctx) {}
    grpc::ServerUnaryReactor* SayHello(grpc::CallbackServerContext*, const hello::HelloRequest* request,
                                       hello::HelloResponse* response) override;

  private:
    // A reference, not a copy: the context must outlive the service.
    RpcContext& ctx_;
};

// Lists the recognition lines with name and endpoint; the request's content plays no part in the
// answer.
class SttService final : public stt::SttService::CallbackService {
  public:
    explicit SttService(RpcContext& ctx) : ctx_(ctx) {}
    grpc::ServerUnaryReactor* SttList(grpc::CallbackServerContext*, const stt::SttRequest* request,
                                      stt::SttResponse* response) override;

  private:
    RpcContext& ctx_;
};

// One method serves two lists, chosen by the request's translate field: 0 for spoken languages, 1
// for translation targets.
class LanguageService final : public language::LanguageService::CallbackService {
  public:
    explicit LanguageService(RpcContext& ctx) : ctx_(ctx) {}
    grpc::ServerUnaryReactor* list(grpc::CallbackServerContext*, const language::LanguageRequest* request,
                                   language::LanguageList* response) override;

  private:
    RpcContext& ctx_;
};

// An empty image or a reading that fails with a runtime error is answered with code 1 in the
// response, not with an exception.
class OcrService final : public ocr::OcrService::CallbackService {
  public:
    explicit OcrService(RpcContext& ctx) : ctx_(ctx) {}
    grpc::ServerUnaryReactor* img2Text(grpc::CallbackServerContext*, const ocr::OcrRequest* request,
                                       ocr::OcrResponse* response) override;

  private:
    RpcContext& ctx_;
};

} // namespace lingora::server
