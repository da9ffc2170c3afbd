// The recognition stream over QUIC: one UDP endpoint on the line port of each recognition line
// address (127.0.0.1 … 127.0.0.5), behind the server's TLS identity. Every connection is one
// stream: each message is one AudioRequest, answered by the same RecognitionSession as a gRPC
// StreamingRecognize call, with speech decoded on the decoding pool. The knobs of
// kQuicStreamMethod apply, including dropping every datagram.
//
// Lives on the thread that runs the server's event loop; connections follow clients that move to
// a new address.
#pragma once

#include "certificate.h"
#include "rpc_context.h"

#include <QObject>

#include <memory>
#include <vector>

namespace lingora::quic {
class QuicServerEndpoint;
class QuicServerConnection;
} // namespace lingora::quic

namespace lingora::server {

class QuicListener final : public QObject {
  public:
    explicit QuicListener(RpcContext& ctx);
    ~QuicListener() override;

    // Initialises the QUIC stack when needed and binds UDP `port` on every line address. Serves the
    // addresses that could be bound; false, with the reasons, when none could. The endpoints'
    // stateless-reset secret is derived from the identity's key, so after a restart with the same
    // identity, clients of the previous process are reset at their next packet.
    bool start(const TlsIdentity& identity, quint16 port, QString* error);
    // Closes every connection (each client is told) and the sockets.
    void stop();
    int boundAddresses() const { return int(endpoints_.size()); }

  protected:
    // Drops incoming datagrams before the endpoint reads them while the knob says so.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void accept(quic::QuicServerConnection* connection);
    bool dropping();

    RpcContext& ctx_;
    std::vector<std::unique_ptr<quic::QuicServerEndpoint>> endpoints_;
};

} // namespace lingora::server
