// The server-certificate rule of every gRPC channel: the trusted certificate is the only root, and a
// certificate that fails validation is accepted only when its SHA-256 fingerprint is the pinned one.
#pragma once

#include <QByteArray>
#include <QString>

#include <grpcpp/security/credentials.h>

#include <memory>

namespace lingora {

struct CertificatePolicy {
    QByteArray trustedPem;     // may be empty: then only the pin can accept a server
    QString pinnedFingerprint; // "AA:BB:…" (95 characters), may be empty

    // LINGORA_TRUSTED_CERT (path of a PEM file; by default the certificate of a voxilo-server
    // running under this user) and LINGORA_PINNED_FINGERPRINT.
    static CertificatePolicy fromSettings();

    // Whether a server presenting this chain (PEM, leaf first) for hostName is accepted.
    // Logs "Certificate mismatch detected! Possible MITM." on rejection.
    bool accepts(const QByteArray& peerChainPem, const QString& hostName, QString* why = nullptr) const;
};

// Upper-cases a hex digest and puts ":" after every pair except the last.
QString formatFingerprint(const QString& hex);
// The formatted SHA-256 of the first certificate of a PEM text; empty when it cannot be parsed.
QString fingerprintOfPem(const QByteArray& pem);

std::shared_ptr<grpc::ChannelCredentials> channelCredentials(const CertificatePolicy& policy);

} // namespace lingora
