// The recognition lines' service: live audio in, recognised text out.
#pragma once

#include "rpc_context.h"

#include "voxilo.grpc.pb.h"

namespace lingora::server {

class RecognitionService final
    : public voxilo::VoxiloToText::WithRawCallbackMethod_StreamingRecognize<voxilo::VoxiloToText::Service> {
  public:
    explicit RecognitionService(RpcContext& ctx) : ctx_(ctx) {}

    grpc::ServerBidiReactor<grpc::ByteBuffer, grpc::ByteBuffer>*
    StreamingRecognize(grpc::CallbackServerContext*) override;

  private:
    RpcContext& ctx_;
};

} // namespace lingora::server
