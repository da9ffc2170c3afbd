/*
 * Supplies the server's TLS identity: certificate, private key and the SHA-256 fingerprint of the
 * certificate. loadOrCreateIdentity generates and writes a self-signed pair when either file is
 * missing, then reads it back through loadIdentity, so new and existing pairs take the same path.
 * GnuTLS calls are passed through check, which turns a failure into the caller's error text, and
 * the steps are chained so that the first failure stops the rest.
 */
#include "certificate.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <gnutls/crypto.h>
#include <gnutls/x509.h>

#include <array>
#include <memory>

namespace lingora::server {
namespace {

constexpr int kValidityYears = 10;
constexpr int kLoopbackSans = 5; // 127.0.0.1 … 127.0.0.5, one per recognition line

// GnuTLS handles are pointers to opaque structs, so a unique_ptr with the matching deinit call can
// own them and release them on every return path.
struct KeyDeleter {
    void operator()(gnutls_x509_privkey_t k) const { gnutls_x509_privkey_deinit(k); }
};
struct CertDeleter {
    void operator()(gnutls_x509_crt_t c) const { gnutls_x509_crt_deinit(c); }
};
using Key = std::unique_ptr<std::remove_pointer_t<gnutls_x509_privkey_t>, KeyDeleter>;
using Cert = std::unique_ptr<std::remove_pointer_t<gnutls_x509_crt_t>, CertDeleter>;

// Turns a GnuTLS result into a message; true when it succeeded.
bool check(int rc, const char* what, QString* error) {
    // GnuTLS reports errors as negative numbers; zero and above count as success.
    if (rc >= 0) return true;
    *error = QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromUtf8(gnutls_strerror(rc)));
    return false;
}

// Copies the buffer that GnuTLS allocated and frees it, so the datum must not be used again
// afterwards.
QByteArray exported(gnutls_datum_t datum) {
    QByteArray out(reinterpret_cast<const char*>(datum.data), int(datum.size));
    gnutls_free(datum.data);
    return out;
}

bool addNames(gnutls_x509_crt_t crt, QString* error) {
    const char dns[] = "localhost";
    // The length leaves out the terminating zero, which must not become part of the name.
    // GNUTLS_FSAN_APPEND adds to the names already set, where a plain set would replace them.
    if (!check(gnutls_x509_crt_set_subject_alt_name(crt, GNUTLS_SAN_DNSNAME, dns, sizeof dns - 1,
                                                    GNUTLS_FSAN_APPEND),
               "subject alternative name", error))
        return false;
    for (int i = 1; i <= kLoopbackSans; ++i) {
        // The address goes in as four raw bytes, not as text.
        const std::array<unsigned char, 4> ip = {127, 0, 0, static_cast<unsigned char>(i)};
        if (!check(gnutls_x509_crt_set_subject_alt_name(crt, GNUTLS_SAN_IPADDRESS, ip.data(), ip.size(),
                                                        GNUTLS_FSAN_APPEND),
                   "subject alternative name", error))
            return false;
    }
    return true;
}

// Fills in every field the signature will cover, so it has to run before the certificate is
// signed. The && chain stops at the first failure, and the error text names that step.
bool describe(gnutls_x509_crt_t crt, gnutls_x509_privkey_t key, QString* error) {
    std::array<unsigned char, 16> serial;
    gnutls_rnd(GNUTLS_RND_NONCE, serial.data(), serial.size());
    // The top bit is the sign in the certificate's integer encoding: a first byte of 0x9C becomes
    // 0x1C. The other 127 bits stay random.
    serial[0] &= 0x7f; // a positive number
    // UTC, so the validity period does not depend on the local time zone. It starts one day in the
    // past, which lets a client whose clock runs somewhat behind accept a fresh certificate.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const char cn[] = "voxilo-server";
    // Self-signed and its own trust root: it is a CA that may also serve TLS.
    return check(gnutls_x509_crt_set_version(crt, 3), "version", error) &&
           check(gnutls_x509_crt_set_serial(crt, serial.data(), serial.size()), "serial", error) &&
           check(gnutls_x509_crt_set_activation_time(crt, now.addDays(-1).toSecsSinceEpoch()), "activation",
                 error) &&
           check(gnutls_x509_crt_set_expiration_time(crt, now.addYears(kValidityYears).toSecsSinceEpoch()),
                 "expiration", error) &&
           check(gnutls_x509_crt_set_dn_by_oid(crt, GNUTLS_OID_X520_COMMON_NAME, 0, cn, sizeof cn - 1),
                 "name", error) &&
           check(gnutls_x509_crt_set_key(crt, key), "public key", error) &&
           check(gnutls_x509_crt_set_basic_constraints(crt, 1, -1), "basic constraints", error) &&
           check(gnutls_x509_crt_set_key_usage(crt, GNUTLS_KEY_DIGITAL_SIGNATURE | GNUTLS_KEY_KEY_CERT_SIGN),
                 "key usage", error) &&
           check(gnutls_x509_crt_set_key_purpose_oid(crt, GNUTLS_KP_TLS_WWW_SERVER, 0), "key purpose",
                 error) &&
           addNames(crt, error);
}

// Makes a P-256 key and a certificate for it; PEM texts of both.
bool generate(QByteArray* certPem, QByteArray* keyPem, QString* error) {
    gnutls_x509_privkey_t rawKey = nullptr;
    gnutls_x509_crt_t rawCert = nullptr;
    if (!check(gnutls_x509_privkey_init(&rawKey), "key", error)) return false;
    // Owned as soon as it exists, so a failure while creating the certificate still frees the key.
    Key key(rawKey);
    if (!check(gnutls_x509_crt_init(&rawCert), "certificate", error)) return false;
    Cert crt(rawCert);
    gnutls_datum_t certOut{}, keyOut{};
    // The order matters: the key must exist before describe puts its public half into the
    // certificate, and signing must follow describe. The certificate is passed as its own issuer,
    // which makes it self-signed. The key is exported as PKCS #8 without a password, so the file
    // permissions have to protect it.
    const bool ok = check(gnutls_x509_privkey_generate(key.get(), GNUTLS_PK_ECDSA,
                                                       GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0),
                          "key generation", error) &&
                    describe(crt.get(), key.get(), error) &&
                    check(gnutls_x509_crt_sign2(crt.get(), crt.get(), key.get(), GNUTLS_DIG_SHA256, 0),
                          "signing", error) &&
                    check(gnutls_x509_crt_export2(crt.get(), GNUTLS_X509_FMT_PEM, &certOut),
                          "certificate export", error) &&
                    check(gnutls_x509_privkey_export2_pkcs8(key.get(), GNUTLS_X509_FMT_PEM, nullptr,
                                                            GNUTLS_PKCS_PLAIN, &keyOut),
                          "key export", error);
    // Taken over even when a later step failed, because exported also frees the buffer. The
    // outputs may thus be filled although the result is false; callers must go by the return
    // value.
    if (certOut.data) *certPem = exported(certOut);
    if (keyOut.data) *keyPem = exported(keyOut);
    return ok;
}

// Two upper-case hex digits per byte, joined by colons: the bytes 0x0A 0xFF give "0A:FF". The cast
// to quint8 keeps bytes above 0x7F from turning negative where char is signed. A SHA-256 digest
// gives 32 pairs, 95 characters in all.
QString formatFingerprint(const QByteArray& digest) {
    QStringList pairs;
    for (const char byte : digest)
        pairs << QStringLiteral("%1").arg(quint8(byte), 2, 16, QLatin1Char('0')).toUpper();
    return pairs.join(QLatin1Char(':'));
}

std::optional<QString> fingerprintOf(const QByteArray& pem, QString* error) {
    gnutls_x509_crt_t raw = nullptr;
    if (!check(gnutls_x509_crt_init(&raw), "certificate", error)) return std::nullopt;
    Cert crt(raw);
    // The datum type wants a non-const pointer, but the import only reads from it.
    const gnutls_datum_t in{reinterpret_cast<unsigned char*>(const_cast<char*>(pem.constData())),
                            unsigned(pem.size())};
    gnutls_datum_t der{};
    if (!check(gnutls_x509_crt_import(crt.get(), &in, GNUTLS_X509_FMT_PEM), "certificate import", error) ||
        !check(gnutls_x509_crt_export2(crt.get(), GNUTLS_X509_FMT_DER, &der), "certificate export", error))
        return std::nullopt;
    // Hashes the binary DER form rather than the PEM text, so line breaks or other text layout in
    // the file do not change the fingerprint.
    return formatFingerprint(QCryptographicHash::hash(exported(der), QCryptographicHash::Sha256));
}

bool writeFile(const QString& path, const QByteArray& data, QFileDevice::Permissions permissions,
               QString* error) {
    // QSaveFile writes to a temporary file and puts it in place only on commit, so a failed write
    // leaves an existing file as it was. Permissions are set before the first byte is written, so
    // the key's content is not exposed under wider ones.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(permissions) ||
        file.write(data) != data.size() || !file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// A file that cannot be opened gives an empty array with the error set; loadIdentity takes an
// empty result as failure.
QByteArray readFile(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return {};
    }
    return file.readAll();
}

} // namespace

std::optional<TlsIdentity> loadIdentity(const QString& certPath, const QString& keyPath, QString* error) {
    TlsIdentity id;
    // Made absolute, so the stored path still points to the file if the working directory changes
    // later.
    id.certificatePath = QFileInfo(certPath).absoluteFilePath();
    id.certificatePem = readFile(certPath, error);
    if (id.certificatePem.isEmpty()) return std::nullopt;
    id.keyPem = readFile(keyPath, error);
    if (id.keyPem.isEmpty()) return std::nullopt;
    const auto fingerprint = fingerprintOf(id.certificatePem, error);
    if (!fingerprint) return std::nullopt;
    id.fingerprint = *fingerprint;
    return id;
}

std::optional<TlsIdentity> loadOrCreateIdentity(const QString& dataDir, QString* error) {
    const QDir dir(dataDir);
    const QString certPath = dir.filePath(QStringLiteral("server.crt"));
    const QString keyPath = dir.filePath(QStringLiteral("server.key"));
    // Key and certificate only work as a pair, so if one is missing both are made anew and the
    // remaining file is replaced.
    if (!QFile::exists(certPath) || !QFile::exists(keyPath)) {
        QByteArray cert, key;
        // The key is written first: on a first start, if writing the certificate then fails,
        // server.crt is still missing and the next start generates a fresh pair.
        if (!generate(&cert, &key, error) ||
            !writeFile(keyPath, key, QFileDevice::ReadOwner | QFileDevice::WriteOwner, error) ||
            !writeFile(certPath, cert,
                       QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                           QFileDevice::ReadOther,
                       error))
            return std::nullopt;
    }
    return loadIdentity(certPath, keyPath, error);
}

} // namespace lingora::server
