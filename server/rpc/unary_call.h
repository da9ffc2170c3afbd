// A unary call: the handler fills the response, and the fault knob may delay or replace the answer.
// A handler given a pool runs there, for work too slow for gRPC's threads (an engine's process).
#pragma once

#include "gated_call.h"

#include <grpcpp/support/server_callback.h>

#include <functional>

class QThreadPool;

namespace lingora::server {

class UnaryCall final : public grpc::ServerUnaryReactor, public GatedCall {
  public:
    using Handler = std::function<grpc::Status()>;

    static grpc::ServerUnaryReactor* start(CallEnv& env, std::string method,
                                           google::protobuf::Message* response, Handler handler,
                                           QThreadPool* pool = nullptr);

    void OnCancel() override { finishOnce(grpc::Status::CANCELLED); }
    void OnDone() override { release(); }

  private:
    UnaryCall(CallEnv& env, std::string method, google::protobuf::Message* response, Handler handler,
              QThreadPool* pool)
        : GatedCall(env, std::move(method)), response_(response), handler_(std::move(handler)), pool_(pool) {}

    void answer() override;
    void answerHere();
    void sendFinish(const grpc::Status& status) override { Finish(status); }

    google::protobuf::Message* response_;
    Handler handler_;
    QThreadPool* pool_;
};

} // namespace lingora::server
