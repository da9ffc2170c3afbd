// A unary call: the handler fills the response, and the fault knob may delay or replace the answer.
// A handler given a pool runs there, for work too slow for gRPC's threads (an engine's process).
//
// gRPC frees a call's request and response as soon as the call is done, which a client that gives
// up makes happen at any moment, also while a handler is still working. So the handler never sees
// them: it reads the call's own copy of the request and fills the call's own response, and the answer
// is handed to gRPC only by the one who finishes the call; when the client has gone first, the
// answer is dropped.
#pragma once

#include "gated_call.h"

#include <google/protobuf/message.h>
#include <grpcpp/support/server_callback.h>

#include <functional>
#include <memory>

class QThreadPool;

namespace lingora::server {

class UnaryCall final : public grpc::ServerUnaryReactor, public GatedCall {
  public:
    template <typename Request, typename Response, typename F>
    static grpc::ServerUnaryReactor* start(CallEnv& env, std::string method, const Request& request,
                                           Response* response, F handler, QThreadPool* pool = nullptr) {
        auto ownRequest = std::make_shared<const Request>(request);
        return launch(
            env, std::move(method), response,
            [ownRequest, handler = std::move(handler)](google::protobuf::Message& out) {
                return handler(*ownRequest, static_cast<Response&>(out));
            },
            pool);
    }

    void OnCancel() override { finishOnce(grpc::Status::CANCELLED); }
    void OnDone() override { release(); }

  private:
    using Handler = std::function<grpc::Status(google::protobuf::Message& response)>;

    static grpc::ServerUnaryReactor* launch(CallEnv& env, std::string method,
                                            google::protobuf::Message* response, Handler handler,
                                            QThreadPool* pool);
    UnaryCall(CallEnv& env, std::string method, google::protobuf::Message* response, Handler handler,
              QThreadPool* pool)
        : GatedCall(env, std::move(method)), response_(response), answer_(response->New()),
          handler_(std::move(handler)), pool_(pool) {}

    void answer() override;
    void answerHere();
    void sendFinish(const grpc::Status& status) override;

    google::protobuf::Message* response_; // gRPC's: written only by the one who finishes the call
    std::unique_ptr<google::protobuf::Message> answer_; // the call's own, filled by the handler
    std::atomic<bool> answered_{false};                 // answer_ is complete
    Handler handler_;
    QThreadPool* pool_;
};

} // namespace lingora::server
