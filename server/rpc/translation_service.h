// Sentence translation through the registered engines, and the engine list.
#pragma once

#include "rpc_context.h"

#include "translation.grpc.pb.h"

namespace lingora::server {

class TranslationService final : public translation::TranslationService::CallbackService {
  public:
    explicit TranslationService(RpcContext& ctx) : ctx_(ctx) {}
    grpc::ServerUnaryReactor* To(grpc::CallbackServerContext*, const translation::TranslationRequest* request,
                                 translation::TranslationResponse* response) override;
    grpc::ServerUnaryReactor* EngineList(grpc::CallbackServerContext*,
                                         const translation::EngineListRequest* request,
                                         translation::EngineListResponse* response) override;

  private:
    // interfaceLanguage: the client's Accept-Language metadata, for the messages its user reads.
    grpc::Status translate(const translation::TranslationRequest& request,
                           translation::TranslationResponse& response, const QString& interfaceLanguage);

    RpcContext& ctx_;
};

} // namespace lingora::server
