// X.509 certificates made at test time: self-signed or signed by a test CA, with chosen names and dates.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace lingora::test {

struct TestCert {
    QByteArray certPem;
    QByteArray keyPem;
    QString fingerprint; // "AB:CD:…"
};

struct CertSpec {
    QString commonName = QStringLiteral("test");
    QStringList dnsNames;
    QStringList ipAddresses;
    qint64 validFromSecs = -3600; // relative to now
    qint64 validUntilSecs = 86400;
    bool isCa = false;
};

// Signed by issuer, or self-signed when issuer is null.
TestCert makeCertificate(const CertSpec& spec, const TestCert* issuer = nullptr);

} // namespace lingora::test
