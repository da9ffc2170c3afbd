// The server's TLS identity: a key and a self-signed certificate made on first start and kept in
// the data folder, or files the operator names.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace lingora::server {

struct TlsIdentity {
    QString certificatePath; // absolute
    QByteArray certificatePem;
    QByteArray keyPem;
    QString fingerprint; // SHA-256 of the certificate's DER, "AB:CD:…"
};

// Loads <dataDir>/server.crt and server.key, creating both when either is missing.
std::optional<TlsIdentity> loadOrCreateIdentity(const QString& dataDir, QString* error);
// Loads the operator's files.
std::optional<TlsIdentity> loadIdentity(const QString& certPath, const QString& keyPath, QString* error);

} // namespace lingora::server
