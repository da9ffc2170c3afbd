/*
 * Creates one self-deleting stream per recognition call, so nothing here keeps or frees it
 * afterwards.
 */
#include "recognition_service.h"

#include "recognition_stream.h"

namespace lingora::server {

grpc::ServerBidiReactor<grpc::ByteBuffer, grpc::ByteBuffer>*
RecognitionService::StreamingRecognize(grpc::CallbackServerContext* context) {
    return new RecognitionStream(ctx_, context->peer());
}

} // namespace lingora::server
