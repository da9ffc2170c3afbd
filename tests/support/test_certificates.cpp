/*
 * Builds X.509 certificates with GnuTLS for tests, each with a fresh P-256 key. The fields and
 * extensions are filled in first, then the certificate is signed, by the given issuer or by its
 * own key, and last exported with its fingerprint and private key. To build a chain, make a CA
 * certificate first and pass the result as the issuer of the next one. A failing GnuTLS call that
 * goes through the common check ends the work with an exception.
 */
#include "test_certificates.h"

#include <QCryptographicHash>
#include <QHostAddress>

#include <gnutls/abstract.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <ctime>
#include <stdexcept>

namespace lingora::test {

namespace {

// GnuTLS reports errors as negative codes; zero and positive results count as success.
void check(int rc, const char* what) {
    if (rc < 0) throw std::runtime_error(std::string(what) + ": " + gnutls_strerror(rc));
}

// GnuTLS allocates the output. QByteArray takes a deep copy, so the buffer can be freed before
// returning.
QByteArray exportCert(gnutls_x509_crt_t crt, gnutls_x509_crt_fmt_t fmt) {
    gnutls_datum_t out{};
    check(gnutls_x509_crt_export2(crt, fmt, &out), "export certificate");
    QByteArray bytes(reinterpret_cast<const char*>(out.data), int(out.size));
    gnutls_free(out.data);
    return bytes;
}

} // namespace

TestCert makeCertificate(const CertSpec& spec, const TestCert* issuer) {
    gnutls_x509_privkey_t key;
    check(gnutls_x509_privkey_init(&key), "key init");
    // The macro packs the curve into the bits argument, which picks P-256 by name rather than by
    // key size.
    check(gnutls_x509_privkey_generate(key, GNUTLS_PK_ECDSA, GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1),
                                       0),
          "key");
    gnutls_x509_crt_t crt;
    check(gnutls_x509_crt_init(&crt), "crt init");
    // Extensions such as the alternative names, basic constraints and key usage exist only in
    // version 3.
    check(gnutls_x509_crt_set_version(crt, 3), "version");
    // The leading 1 keeps the number positive, as DER integers are signed; only the last byte
    // varies, from 0 to 127.
    const unsigned char serial[8] = {1, 2, 3, 4, 5, 6, 7, static_cast<unsigned char>(std::rand() & 0x7f)};
    check(gnutls_x509_crt_set_serial(crt, serial, sizeof serial), "serial");
    const time_t now = time(nullptr);
    // Both limits are offsets in seconds from now and may be negative: a validUntilSecs of -60
    // gives a certificate that expired a minute ago.
    check(gnutls_x509_crt_set_activation_time(crt, now + spec.validFromSecs), "activation");
    check(gnutls_x509_crt_set_expiration_time(crt, now + spec.validUntilSecs), "expiration");
    const QByteArray cn = spec.commonName.toUtf8();
    check(gnutls_x509_crt_set_dn_by_oid(crt, GNUTLS_OID_X520_COMMON_NAME, 0, cn.constData(),
                                        unsigned(cn.size())),
          "dn");
    check(gnutls_x509_crt_set_key(crt, key), "set key");
    // The -1 sets no limit on the length of the chain below a CA.
    check(gnutls_x509_crt_set_basic_constraints(crt, spec.isCa ? 1 : 0, -1), "constraints");
    // Only a CA gets the right to sign certificates; a chain check would turn down an issuer
    // without it.
    check(gnutls_x509_crt_set_key_usage(crt, spec.isCa
                                                 ? (GNUTLS_KEY_KEY_CERT_SIGN | GNUTLS_KEY_DIGITAL_SIGNATURE)
                                                 : GNUTLS_KEY_DIGITAL_SIGNATURE),
          "usage");
    for (const QString& dns : spec.dnsNames) {
        const QByteArray d = dns.toUtf8();
        // Appending keeps the names from earlier rounds, and the addresses below join the same
        // list.
        check(gnutls_x509_crt_set_subject_alt_name(crt, GNUTLS_SAN_DNSNAME, d.constData(), unsigned(d.size()),
                                                   GNUTLS_FSAN_APPEND),
              "san");
    }
    for (const QString& ip : spec.ipAddresses) {
        const quint32 v4 = QHostAddress(ip).toIPv4Address();
        const unsigned char raw[4] = {static_cast<unsigned char>(v4 >> 24),
                                      static_cast<unsigned char>(v4 >> 16),
                                      static_cast<unsigned char>(v4 >> 8), static_cast<unsigned char>(v4)};
        check(gnutls_x509_crt_set_subject_alt_name(crt, GNUTLS_SAN_IPADDRESS, raw, 4, GNUTLS_FSAN_APPEND),
              "ip san");
    }
    if (issuer) {
        gnutls_x509_crt_t ca;
        gnutls_x509_privkey_t caKey;
        check(gnutls_x509_crt_init(&ca), "ca init");
        check(gnutls_x509_privkey_init(&caKey), "ca key init");
        // The datum type has no const form, hence the cast; the import only reads the PEM, which
        // must stay alive until then.
        gnutls_datum_t caPem{reinterpret_cast<unsigned char*>(const_cast<char*>(issuer->certPem.constData())),
                             unsigned(issuer->certPem.size())};
        gnutls_datum_t caKeyPem{
            reinterpret_cast<unsigned char*>(const_cast<char*>(issuer->keyPem.constData())),
            unsigned(issuer->keyPem.size())};
        check(gnutls_x509_crt_import(ca, &caPem, GNUTLS_X509_FMT_PEM), "ca import");
        check(gnutls_x509_privkey_import(caKey, &caKeyPem, GNUTLS_X509_FMT_PEM), "ca key import");
        // Signing comes after all the setters because the signature covers their fields. It also
        // copies the issuer's name from ca.
        check(gnutls_x509_crt_sign2(crt, ca, caKey, GNUTLS_DIG_SHA256, 0), "sign");
        gnutls_x509_crt_deinit(ca);
        gnutls_x509_privkey_deinit(caKey);
    } else {
        // The certificate is its own issuer here, so the subject and issuer names match.
        check(gnutls_x509_crt_sign2(crt, crt, key, GNUTLS_DIG_SHA256, 0), "self-sign");
    }
    TestCert out;
    out.certPem = exportCert(crt, GNUTLS_X509_FMT_PEM);
    // The fingerprint is taken over the DER bytes, as TLS tools do; hashing the PEM text would
    // give another value.
    const QByteArray der = exportCert(crt, GNUTLS_X509_FMT_DER);
    const QByteArray hex = QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex().toUpper();
    // Puts a colon before each pair but the first: AB12CD becomes AB:12:CD, and the 32 hash bytes
    // give 95 characters.
    for (int i = 0; i < hex.size(); i += 2)
        out.fingerprint += (i ? QStringLiteral(":") : QString()) + QString::fromLatin1(hex.mid(i, 2));
    gnutls_datum_t keyOut{};
    check(gnutls_x509_privkey_export2(key, GNUTLS_X509_FMT_PEM, &keyOut), "key export");
    out.keyPem = QByteArray(reinterpret_cast<const char*>(keyOut.data), int(keyOut.size));
    gnutls_free(keyOut.data);
    gnutls_x509_crt_deinit(crt);
    gnutls_x509_privkey_deinit(key);
    return out;
}

} // namespace lingora::test
