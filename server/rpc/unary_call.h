// A unary call: the handler fills the response, and the fault knob may delay or replace the answer.
#pragma once

#include "gated_call.h"

#include <grpcpp/support/server_callback.h>

#include <functional>

namespace lingora::server {

class UnaryCall final : public grpc::ServerUnaryReactor, public GatedCall {
  public:
    using Handler = std::function<grpc::Status()>;

    static grpc::ServerUnaryReactor* start(CallEnv& env, std::string method,
                                           google::protobuf::Message* response, Handler handler);

    void OnCancel() override { finishOnce(grpc::Status::CANCELLED); }
    void OnDone() override { release(); }

  private:
    UnaryCall(CallEnv& env, std::string method, google::protobuf::Message* response, Handler handler)
        : GatedCall(env, std::move(method)), response_(response), handler_(std::move(handler)) {}

    void answer() override;
    void sendFinish(const grpc::Status& status) override { Finish(status); }

    google::protobuf::Message* response_;
    Handler handler_;
};

} // namespace lingora::server
