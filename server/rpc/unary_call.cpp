#include "unary_call.h"

namespace lingora::server {

grpc::ServerUnaryReactor* UnaryCall::start(CallEnv& env, std::string method,
                                           google::protobuf::Message* response, Handler handler) {
    auto* call = new UnaryCall(env, std::move(method), response, std::move(handler));
    call->begin();
    return call;
}

void UnaryCall::answer() {
    const grpc::Status status = guarded(handler_);
    if (status.ok() && fault() && fault()->responseCode)
        overrideResponseCode(*response_, *fault()->responseCode, fault()->responseMessage);
    finishOnce(status);
}

} // namespace lingora::server
