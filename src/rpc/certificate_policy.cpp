/*
 * Decides whether a server's certificate is accepted and plugs that decision into gRPC channels.
 * CertificatePolicy::accepts parses the peer's chain, checks it against the trusted certificate,
 * and failing that compares the fingerprint of its first certificate with the pinned one. For
 * gRPC, channelCredentials installs PinnedVerifier, which cuts the host name out of the target and
 * calls accepts. The parsed trust list is shared across the process under a mutex and rebuilt when
 * the PEM text changes.
 */
#include "certificate_policy.h"

#include "config.h"
#include "logging.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <grpcpp/security/tls_certificate_verifier.h>
#include <grpcpp/security/tls_credentials_options.h>

#include <mutex>
#include <vector>

namespace lingora {

namespace {

const char* mismatchLog = "Certificate mismatch detected! Possible MITM.";

// Owns the array and the certificates in it. Pass it by reference, since a copy would free both
// twice.
struct CertList {
    gnutls_x509_crt_t* certs = nullptr;
    unsigned count = 0;
    ~CertList() {
        for (unsigned i = 0; i < count; ++i)
            gnutls_x509_crt_deinit(certs[i]);
        gnutls_free(certs);
    }
};

// True only when at least one certificate was read. The array is allocated by gnutls and released
// by CertList.
bool importPem(const QByteArray& pem, CertList& out) {
    if (pem.isEmpty()) return false;
    gnutls_datum_t data{reinterpret_cast<unsigned char*>(const_cast<char*>(pem.constData())),
                        unsigned(pem.size())};
    return gnutls_x509_crt_list_import2(&out.certs, &out.count, &data, GNUTLS_X509_FMT_PEM, 0) >= 0 &&
           out.count > 0;
}

// The trusted certificate parsed into a trust list, kept while the PEM text stays the same: every TLS
// and QUIC handshake is checked against it, and parsing it again each time (thousands of small
// allocations per certificate) churned the heap at every reconnection.
class TrustCache {
  public:
    static TrustCache& instance() {
        static auto* cache = new TrustCache(); // lives as long as the process; used from gRPC threads
        return *cache;
    }

    // Runs check with the trust list built from trustedPem; false (with why set) when there is none.
    template <typename Check> bool with(const QByteArray& trustedPem, QString* why, Check check) {
        // Held during check as well, so no other thread can rebuild the list while it is being
        // read. For the same reason check must not call with() again: the mutex is not recursive.
        std::lock_guard lock(mutex_);
        // A failed build leaves list_ null, so the next call tries again even with the same text.
        if (!list_ || pem_ != trustedPem) rebuild(trustedPem);
        if (!list_) {
            if (why) *why = QStringLiteral("no trusted certificate");
            return false;
        }
        check(list_);
        return true;
    }

  private:
    void rebuild(const QByteArray& trustedPem) {
        // The 1 makes gnutls also release the certificates that the list took over.
        if (list_) gnutls_x509_trust_list_deinit(list_, 1);
        list_ = nullptr;
        pem_ = trustedPem;
        CertList roots;
        if (!importPem(trustedPem, roots)) return;
        if (gnutls_x509_trust_list_init(&list_, 0) < 0) {
            list_ = nullptr;
            return;
        }
        gnutls_x509_trust_list_add_cas(list_, roots.certs, roots.count, 0);
        // Once added, the certificates belong to the list: it deinitialises them, we free only the array.
        gnutls_free(roots.certs);
        // Cleared so that the destructor of roots does not release what the list now owns. On the
        // early returns above, that destructor does the cleaning up.
        roots.certs = nullptr;
        roots.count = 0;
    }

    std::mutex mutex_;
    QByteArray pem_;
    gnutls_x509_trust_list_t list_ = nullptr;
};

// Chain, validity period and host name against the trusted certificate as the only root.
bool validates(const QByteArray& trustedPem, const CertList& chain, const QString& hostName, QString* why) {
    const QByteArray host = hostName.toUtf8();
    // With size 0 gnutls reads the name as zero-terminated. It points into host, which must live
    // until the check is done.
    gnutls_typed_vdata_st vdata{GNUTLS_DT_DNS_HOSTNAME,
                                reinterpret_cast<unsigned char*>(const_cast<char*>(host.constData())), 0};
    unsigned status = 0;
    int rc = 0;
    const bool built = TrustCache::instance().with(trustedPem, why, [&](gnutls_x509_trust_list_t trust) {
        // An empty host name passes no name to compare, so just the chain and the dates are
        // checked.
        rc = gnutls_x509_trust_list_verify_crt2(trust, chain.certs, chain.count,
                                                host.isEmpty() ? nullptr : &vdata, host.isEmpty() ? 0 : 1, 0,
                                                &status, nullptr);
    });
    if (!built) return false;
    // A negative rc means that the check could not run, a non-zero status that it ran and found a
    // problem; both refuse.
    if (rc < 0 || status != 0) {
        if (why) {
            gnutls_datum_t text{};
            if (rc >= 0 &&
                gnutls_certificate_verification_status_print(status, GNUTLS_CRT_X509, &text, 0) >= 0) {
                *why = QString::fromUtf8(reinterpret_cast<const char*>(text.data), int(text.size));
                gnutls_free(text.data);
            } else {
                *why = QString::fromUtf8(gnutls_strerror(rc));
            }
        }
        return false;
    }
    return true;
}

// Hashes the DER form, so the layout of the PEM text has no influence. Empty when the export
// fails.
QString fingerprintOf(gnutls_x509_crt_t cert) {
    gnutls_datum_t der{};
    if (gnutls_x509_crt_export2(cert, GNUTLS_X509_FMT_DER, &der) < 0) return {};
    const QByteArray digest = QCryptographicHash::hash(
        QByteArray::fromRawData(reinterpret_cast<const char*>(der.data), int(der.size)),
        QCryptographicHash::Sha256);
    // Freed only after hashing, because fromRawData points into this buffer without copying it.
    gnutls_free(der.data);
    return formatFingerprint(QString::fromLatin1(digest.toHex()));
}

class PinnedVerifier final : public grpc::experimental::ExternalCertificateVerifier {
  public:
    explicit PinnedVerifier(CertificatePolicy policy) : policy_(std::move(policy)) {}

    bool Verify(grpc::experimental::TlsCustomVerificationCheckRequest* request,
                std::function<void(grpc::Status)>, grpc::Status* syncStatus) override {
        // Uses the peer certificate alone when gRPC supplies no full chain.
        const auto chain =
            request->peer_cert_full_chain().empty() ? request->peer_cert() : request->peer_cert_full_chain();
        const auto target = request->target_name();
        // In "[::1]:443" the bracket closes at index 4, so mid(1, 3) gives "::1". A bare "::1" has
        // more than one colon and stays whole.
        QString host = QString::fromUtf8(target.data(), int(target.size()));
        // The target may carry a port ("host:443", "[::1]:443").
        if (host.startsWith(QLatin1Char('[')))
            host = host.mid(1, host.indexOf(QLatin1Char(']')) - 1);
        else if (host.count(QLatin1Char(':')) == 1)
            host = host.section(QLatin1Char(':'), 0, 0);
        QString why;
        if (policy_.accepts(QByteArray(chain.data(), qsizetype(chain.size())), host, &why)) {
            *syncStatus = grpc::Status::OK;
        } else {
            *syncStatus = grpc::Status(grpc::StatusCode::UNAUTHENTICATED,
                                       "server certificate rejected: " + why.toStdString());
        }
        return true; // answered synchronously
    }
    // Nothing is ever pending, as Verify answers before it returns.
    void Cancel(grpc::experimental::TlsCustomVerificationCheckRequest*) override {}

  private:
    CertificatePolicy policy_;
};

// Empty when the file does not exist, which fromSettings treats as having no trusted certificate,
// without a warning.
QString defaultTrustedCertPath() {
    const QString local = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                              .filePath(QStringLiteral("voxilo-server/server.crt"));
    return QFile::exists(local) ? local : QString();
}

} // namespace

// Groups the digits in pairs: "ab12cd" becomes "AB:12:CD".
QString formatFingerprint(const QString& hex) {
    const QString upper = hex.toUpper();
    QString out;
    for (int i = 0; i < upper.size(); i += 2) {
        if (i) out += QLatin1Char(':');
        out += upper.mid(i, 2);
    }
    return out;
}

// Looks at the first certificate of the text; empty when none can be read.
QString fingerprintOfPem(const QByteArray& pem) {
    CertList list;
    if (!importPem(pem, list)) return {};
    return fingerprintOf(list.certs[0]);
}

CertificatePolicy CertificatePolicy::fromSettings() {
    CertificatePolicy p;
    const QString path = config::value("TRUSTED_CERT", defaultTrustedCertPath());
    if (!path.isEmpty()) {
        // An unreadable file leaves trustedPem empty. The chain check then fails, and only a
        // pinned fingerprint can still accept a server.
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            p.trustedPem = f.readAll();
        else
            qCWarning(lcRpc).noquote() << "trusted certificate not readable:" << path;
    }
    // Only the case is adjusted. accepts compares plain text, so the setting must have the colons
    // that formatFingerprint writes.
    p.pinnedFingerprint = config::value("PINNED_FINGERPRINT", QString()).toUpper();
    return p;
}

bool CertificatePolicy::accepts(const QByteArray& peerChainPem, const QString& hostName, QString* why) const {
    CertList chain;
    if (!importPem(peerChainPem, chain)) {
        if (why) *why = QStringLiteral("no readable server certificate");
        qCWarning(lcRpc) << mismatchLog;
        return false;
    }
    QString reason;
    if (validates(trustedPem, chain, hostName, &reason)) return true;
    // The pin is matched against the first certificate alone and overrides a failed chain, date or
    // name check. The test for an empty pin matters: fingerprintOf returns an empty string on
    // failure, and the two would compare equal.
    if (!pinnedFingerprint.isEmpty() && fingerprintOf(chain.certs[0]) == pinnedFingerprint) return true;
    if (why) *why = reason;
    qCWarning(lcRpc).noquote() << mismatchLog << reason;
    return false;
}

std::shared_ptr<grpc::ChannelCredentials> channelCredentials(const CertificatePolicy& policy) {
    // With gRPC's own chain check left on, a certificate accepted only by its pin would be refused
    // regardless of the verifier.
    grpc::experimental::TlsChannelCredentialsOptions options;
    // The verifier below does the whole check (chain, dates, host name, pin).
    options.set_verify_server_certs(false);
    options.set_check_call_host(false);
    options.set_certificate_verifier(
        grpc::experimental::ExternalCertificateVerifier::Create<PinnedVerifier>(policy));
    return grpc::experimental::TlsCredentials(options);
}

} // namespace lingora
