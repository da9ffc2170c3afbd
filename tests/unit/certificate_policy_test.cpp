// The server-certificate rule: the trusted certificate as the only root, else the pinned fingerprint.
#include "certificate_policy.h"
#include "test_certificates.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace lingora;
using namespace lingora::test;

// Judges server certificates that the tests make themselves, signed by one of two authorities. A
// CertificatePolicy holds a trusted certificate and a pin, and accepts() weighs a presented
// certificate and host against them: a valid chain with matching host is enough, and so is a
// matching fingerprint, even where the chain check fails. Later checks switch the trusted
// certificate between calls and run from several threads at once.
TEST(CertificatePolicy, FormatsFingerprintsAsUpperCasePairs) {
    EXPECT_EQ(formatFingerprint("0aff10"), "0A:FF:10");
    // 64 digits make 32 pairs with 31 colons between them: 64 + 31 = 95.
    EXPECT_EQ(formatFingerprint(QString(64, 'b')).size(), 95);
    EXPECT_EQ(formatFingerprint(""), "");
}

TEST(CertificatePolicy, ValidChainOrPinnedFingerprintIsAcceptedAnythingElseRejected) {
    const TestCert ca = makeCertificate({"Test CA", {}, {}, -3600, 86400, true});
    const TestCert otherCa = makeCertificate({"Other CA", {}, {}, -3600, 86400, true});
    const TestCert good = makeCertificate({"server", {"localhost"}, {"127.0.0.1"}}, &ca);
    const TestCert expired = makeCertificate({"server", {"localhost"}, {"127.0.0.1"}, -7200, -3600}, &ca);
    const TestCert strange = makeCertificate({"server", {"localhost"}, {"127.0.0.1"}}, &otherCa);
    // Signed by the trusted authority and in date, so the host name is the only thing that can
    // fail.
    const TestCert wrongHost = makeCertificate({"server", {"elsewhere.example"}, {}}, &ca);

    struct Case {
        const char* name;
        // A reference, so the certificates must outlive the table.
        const TestCert& presented;
        QString host;
        QString pin;
        bool accepted;
    };
    const Case cases[] = {
        {"valid chain by IP", good, "127.0.0.1", "", true},
        {"valid chain by name", good, "localhost", "", true},
        {"expired, not pinned", expired, "127.0.0.1", "", false},
        {"expired but pinned", expired, "127.0.0.1", expired.fingerprint, true},
        {"other issuer, other pin", strange, "127.0.0.1", good.fingerprint, false},
        {"other issuer, pinned", strange, "127.0.0.1", strange.fingerprint, true},
        {"host name mismatch", wrongHost, "127.0.0.1", "", false},
        {"host name mismatch but pinned", wrongHost, "127.0.0.1", wrongHost.fingerprint, true},
    };
    for (const auto& c : cases) {
        CertificatePolicy policy{ca.certPem, c.pin};
        EXPECT_EQ(policy.accepts(c.presented.certPem, c.host), c.accepted) << c.name;
    }
    // Ties the two ways of getting a fingerprint together; the pins in the table rely on them
    // having the same form.
    EXPECT_EQ(fingerprintOfPem(good.certPem), good.fingerprint);

    // No trusted certificate at all: only the pin can accept; garbage is rejected, never a crash.
    EXPECT_TRUE((CertificatePolicy{{}, good.fingerprint}).accepts(good.certPem, "127.0.0.1"));
    EXPECT_FALSE((CertificatePolicy{{}, {}}).accepts(good.certPem, "127.0.0.1"));
    EXPECT_FALSE((CertificatePolicy{ca.certPem, {}}).accepts("not a certificate", "127.0.0.1"));
}

// The parsed trusted certificate is kept between checks: a policy with another trusted certificate
// (a new server key, a changed setting) must be judged by that one, and checks from several threads
// (gRPC verifies on its own threads) must all get the same answer.
TEST(CertificatePolicy, ChangedTrustedCertificateTakesEffectAndConcurrentChecksAgree) {
    const TestCert ca = makeCertificate({"Test CA", {}, {}, -3600, 86400, true});
    const TestCert otherCa = makeCertificate({"Other CA", {}, {}, -3600, 86400, true});
    const TestCert byCa = makeCertificate({"server", {"localhost"}, {"127.0.0.1"}}, &ca);
    const TestCert byOther = makeCertificate({"server", {"localhost"}, {"127.0.0.1"}}, &otherCa);

    // Each check follows one with a different trusted certificate, and from the second round the
    // first check comes right after "garbage", so neither an old root nor a failed parse may
    // stick.
    for (int round = 0; round < 3; ++round) {
        EXPECT_TRUE((CertificatePolicy{ca.certPem, {}}).accepts(byCa.certPem, "127.0.0.1"));
        EXPECT_FALSE((CertificatePolicy{ca.certPem, {}}).accepts(byOther.certPem, "127.0.0.1"));
        EXPECT_TRUE((CertificatePolicy{otherCa.certPem, {}}).accepts(byOther.certPem, "127.0.0.1"));
        EXPECT_FALSE((CertificatePolicy{otherCa.certPem, {}}).accepts(byCa.certPem, "127.0.0.1"));
        QString why;
        EXPECT_FALSE((CertificatePolicy{"garbage", {}}).accepts(byCa.certPem, "127.0.0.1", &why));
        EXPECT_EQ(why, "no trusted certificate");
    }

    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Odd and even threads trust opposite authorities, so a root kept from another
            // thread's check would turn both answers around.
            const TestCert& root = t % 2 ? otherCa : ca;
            const TestCert& mine = t % 2 ? byOther : byCa;
            const TestCert& theirs = t % 2 ? byCa : byOther;
            for (int i = 0; i < 50; ++i) {
                const CertificatePolicy policy{root.certPem, {}};
                // Counts a round as wrong if the thread's own certificate is refused or the other
                // authority's is accepted.
                if (!policy.accepts(mine.certPem, "127.0.0.1") || policy.accepts(theirs.certPem, "127.0.0.1"))
                    ++wrong;
            }
        });
    // Joined before the count is read and before the certificates, captured by reference, go out
    // of scope.
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
}
