// Shared pieces of the QUIC transport: the initialise-once switch, the error type, time stamps,
// socket addresses and the length-prefix framing of messages on the stream.
#pragma once

#include "app_error.h"

#include <QByteArray>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QString>

#include <sys/socket.h>

#include <cstdint>
#include <optional>

Q_DECLARE_LOGGING_CATEGORY(lcQuic)

namespace lingora::quic {

// Every failure of the QUIC transport: not initialised, unreachable peer, refused certificate, a
// broken connection, a malformed message.
class QuicError : public AppError {
  public:
    using AppError::AppError;
};

// Initialises the QUIC stack for this process (checks the linked ngtcp2 and GnuTLS). Idempotent;
// throws QuicError when the libraries cannot be used. Every session, server and measurement
// fails with a not-initialised error until this has succeeded once.
void initializeQuic();
bool isQuicInitialized();
// Throws the not-initialised error when initializeQuic() has not yet succeeded.
void requireInitialized();

// Application protocol of the recognition stream, offered in the TLS handshake.
inline constexpr char kAlpn[] = "voxilo-stream";
// Largest message either side accepts; a longer length prefix is a protocol error.
inline constexpr quint32 kMaxMessageBytes = 16 * 1024 * 1024;
// Length of the connection ids this transport issues.
inline constexpr size_t kCidLength = 16;

// Monotonic nanoseconds, the time base given to ngtcp2.
uint64_t timestampNs();

struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;

    sockaddr* data() { return reinterpret_cast<sockaddr*>(&storage); }
    const sockaddr* data() const { return reinterpret_cast<const sockaddr*>(&storage); }
    static SocketAddress from(const QHostAddress& host, quint16 port);
    static SocketAddress from(const sockaddr* addr, socklen_t length);
    QHostAddress host() const;
    quint16 port() const;
    bool operator==(const SocketAddress& other) const;
};

// "host:port" or "[v6]:port"; nothing when the text has no host or no valid port.
struct HostPort {
    QString host;
    quint16 port = 0;
};
std::optional<HostPort> parseHostPort(const QString& text);

// Frames a message: 4-byte big-endian length, then the bytes.
QByteArray frameMessage(const QByteArray& message);

// Collects stream bytes and cuts them into whole messages.
class MessageReader {
  public:
    // Appends bytes and moves every complete message to out. Returns false (with why) when a length
    // prefix exceeds kMaxMessageBytes; the reader is then unusable.
    bool feed(const uint8_t* data, size_t length, std::vector<QByteArray>& out, QString* why);
    bool hasPartial() const { return !buffer_.isEmpty(); }

  private:
    QByteArray buffer_;
};

} // namespace lingora::quic
