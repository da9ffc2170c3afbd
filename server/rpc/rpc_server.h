// The gRPC server: every service on <host>:<rpc port>, and the recognition lines' port on
// 127.0.0.1 … 127.0.0.5, all behind the server's TLS identity.
#pragma once

#include "basic_services.h"
#include "certificate.h"
#include "device_service.h"
#include "note_service.h"
#include "recognition_service.h"
#include "translation_service.h"

#include <grpcpp/server.h>

#include <memory>

namespace lingora::server {

class RpcServer {
  public:
    explicit RpcServer(RpcContext& ctx);
    ~RpcServer();

    // Port 0 picks a free port; the chosen ports are reported by rpcPort() and streamPort().
    bool start(const TlsIdentity& identity, const QString& host, quint16 rpcPort, quint16 streamPort,
               QString* error);
    // Ends open calls (silent ones included) within a second.
    void shutdown();

    quint16 rpcPort() const { return rpcPort_; }
    quint16 streamPort() const { return streamPort_; }

  private:
    bool tryStart(const TlsIdentity& identity, const QString& host, quint16 rpcPort, quint16 streamPort);

    HelloService hello_;
    SttService stt_;
    LanguageService language_;
    OcrService ocr_;
    TranslationService translation_;
    DeviceService device_;
    NoteService note_;
    RecognitionService recognition_;
    std::unique_ptr<grpc::Server> server_;
    quint16 rpcPort_ = 0;
    quint16 streamPort_ = 0;
};

} // namespace lingora::server
