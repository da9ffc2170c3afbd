#include "recognition_service.h"

#include "recognition_stream.h"

namespace lingora::server {

grpc::ServerBidiReactor<grpc::ByteBuffer, grpc::ByteBuffer>*
RecognitionService::StreamingRecognize(grpc::CallbackServerContext*) {
    return new RecognitionStream(ctx_);
}

} // namespace lingora::server
