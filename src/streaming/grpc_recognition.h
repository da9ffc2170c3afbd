// The recognition stream over gRPC: channel options of the stream, a callback-API reactor per call.
#pragma once

#include "recognition_transport.h"

namespace lingora {

class GrpcRecognitionTransport final : public RecognitionTransport {
  public:
    std::unique_ptr<RecognitionChannel> openChannel(const Endpoint& endpoint) override;
};

} // namespace lingora
