#include "unary_call.h"

#include <QThreadPool>

namespace lingora::server {

grpc::ServerUnaryReactor* UnaryCall::start(CallEnv& env, std::string method,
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
    const grpc::Status status = guarded(handler_);
    if (status.ok() && fault() && fault()->responseCode)
        overrideResponseCode(*response_, *fault()->responseCode, fault()->responseMessage);
    finishOnce(status);
}

} // namespace lingora::server
