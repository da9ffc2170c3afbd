/*
 * Carries a call from its fault knob to its end. begin takes the knob and proceeds at once or
 * after the delay; proceed then stays silent, finishes with the knob's status or gives the normal
 * answer. An atomic flag and a reference count settle races between threads.
 */
#include "gated_call.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

namespace lingora::server {

// Fields are found by name and checked for type, so a response without them is left unchanged.
void overrideResponseCode(google::protobuf::Message& response, int code, const QString& message) {
    const auto* descriptor = response.GetDescriptor();
    const auto* reflection = response.GetReflection();
    const auto* codeField = descriptor->FindFieldByName("code");
    if (codeField && codeField->cpp_type() == google::protobuf::FieldDescriptor::CPPTYPE_INT32)
        reflection->SetInt32(&response, codeField, code);
    const auto* messageField = descriptor->FindFieldByName("message");
    if (!message.isEmpty() && messageField &&
        messageField->cpp_type() == google::protobuf::FieldDescriptor::CPPTYPE_STRING)
        reflection->SetString(&response, messageField, message.toStdString());
}

void GatedCall::begin() {
    fault_ = env_.faults.take(method_);
    ++refs_; // nothing below may free the call before begin returns
    if (fault_ && fault_->delayMs > 0) {
        // The timer's own reference keeps the call alive until its callback has run.
        ++refs_;
        env_.timer.schedule(std::chrono::milliseconds(fault_->delayMs), [this] {
            proceed();
            release();
        });
    } else {
        proceed();
    }
    release();
}

void GatedCall::proceed() {
    if (finished_) return; // the client gave up while the answer was delayed
    if (fault_ && fault_->silent) return;
    if (fault_ && fault_->status != 0) {
        finishOnce(grpc::Status(grpc::StatusCode(fault_->status), fault_->message.toStdString()));
        return;
    }
    answer();
}

bool GatedCall::finishOnce(const grpc::Status& status) {
    // The exchange lets exactly one of several racing callers send the finish.
    if (finished_.exchange(true)) return false;
    sendFinish(status);
    return true;
}

void GatedCall::release() {
    if (--refs_ == 0) delete this;
}

} // namespace lingora::server
