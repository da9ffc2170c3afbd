// The whole server: data folder, TLS identity, database, gRPC, QUIC and HTTP, and its ready
// announcement.
#pragma once

#include "certificate.h"
#include "command_line.h"
#include "content/ocr_engine.h"
#include "content/translation_engine.h"
#include "http/http_server.h"
#include "rpc/quic_listener.h"
#include "rpc/rpc_server.h"
#include "store/analytics_store.h"
#include "store/server_accounts.h"
#include "store/stream_claims.h"

#include <QThreadPool>
#include <QTimer>

#include <memory>

namespace lingora::server {

class ServerApp {
  public:
    ServerApp();
    ~ServerApp();

    bool start(const ServeOptions& options, QString* error);
    // The LINGORA_* lines a client needs, then VOXILO_READY, on standard output.
    void announce() const;
    void stop();

  private:
    bool prepare(const ServeOptions& options, QString* error);
    bool chooseEngines(const ServeOptions& options, QString* error);
    bool openStore(const ServeOptions& options, QString* error);
    bool prepareAdminToken(const ServeOptions& options, QString* error);
    bool listen(const ServeOptions& options, QString* error);
    void listenQuic();
    QString reachableHost() const;
    QString ownRpcEndpoint() const; // host:port of this process
    QString urlBase() const;        // http://host:port

    QString host_;
    QString adminToken_; // empty without --admin
    std::optional<TlsIdentity> identity_;
    std::optional<ServerConfig> config_;
    std::unique_ptr<Database> db_;
    std::unique_ptr<DeviceStore> devices_;
    std::unique_ptr<LoginStore> logins_;
    std::unique_ptr<ServerAccounts> accounts_;
    std::unique_ptr<AnalyticsStore> analytics_;
    std::unique_ptr<StreamClaims> streamClaims_;
    QTimer leaseTimer_; // renews this replica's lease on its streams in the store
    FaultBook faults_;
    StreamStats streamStats_;
    std::unique_ptr<StreamLimits> streamLimits_;
    std::unique_ptr<RecognizerPool> recognizers_;
    DelayTimer timer_;
    RecognizerConfig recognizer_;
    TranslationEngines engines_;
    OcrEngine ocr_;
    QThreadPool decoding_;
    QThreadPool requests_;
    TranslatorWarmup warmup_{requests_};
    std::unique_ptr<RpcContext> rpcContext_;
    std::unique_ptr<RpcServer> rpc_;
    std::unique_ptr<QuicListener> quic_;
    HttpServer http_;
    quint16 httpPort_ = 0;
};

// Serves until SIGTERM or SIGINT; the process exit code.
int runServer(const ServeOptions& options);

} // namespace lingora::server
