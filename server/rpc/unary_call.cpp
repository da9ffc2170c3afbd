#include "unary_call.h"

#include <QThreadPool>

namespace lingora::server {

grpc::ServerUnaryReactor* UnaryCall::launch(CallEnv& env, std::string method,
                                            google::protobuf::Message* response, Handler handler,
                                            QThreadPool* pool) {
    auto* call = new UnaryCall(env, std::move(method), response, std::move(handler), pool);
    call->begin();
    return call;
}

void UnaryCall::answer() {
    if (!pool_) {
        answerHere();
        return;
    }
    retain();
    pool_->start([this] {
        // A client that gave up meanwhile has had its CANCELLED; the work is not worth doing.
        if (!finished()) answerHere();
        release();
    });
}

void UnaryCall::answerHere() {
    const grpc::Status status = guarded([this] { return handler_(*answer_); });
    if (status.ok() && fault() && fault()->responseCode)
        overrideResponseCode(*answer_, *fault()->responseCode, fault()->responseMessage);
    answered_ = status.ok();
    // Loses against a cancellation that finished the call first: the answer is dropped with the call.
    finishOnce(status);
}

// Runs once, in whichever thread finishes the call; until Finish, gRPC's response is still alive.
void UnaryCall::sendFinish(const grpc::Status& status) {
    if (status.ok() && answered_) {
        if (response_->GetArena() == answer_->GetArena())
            response_->GetReflection()->Swap(response_, answer_.get());
        else
            response_->CopyFrom(*answer_);
    }
    Finish(status);
}

} // namespace lingora::server
