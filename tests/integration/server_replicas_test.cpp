// Two replicas sharing one PostgreSQL store (a private server of the test's own): whatever one
// replica stores the other answers from at once, and the per-device stream limit holds across them.
#include "private_postgres.h"
#include "recognition_call.h"

#include "device.grpc.pb.h"
#include "note.grpc.pb.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrlQuery>

namespace lingora::test {
namespace {

class ServerReplicasTest : public ::testing::Test {
  protected:
    void SetUp() override {
        QString why;
        if (PrivatePostgres::binaryFolder(&why).isEmpty()) GTEST_SKIP() << why.toStdString();
        ASSERT_TRUE(postgres.start(&why)) << why.toStdString();
        ASSERT_TRUE(postgres.createDatabase(QStringLiteral("voxilo"), &why)) << why.toStdString();
        ASSERT_TRUE(dir.isValid());
    }

    QString writeFile(const QString& name, const QByteArray& text) {
        QFile file(dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(text);
        return file.fileName();
    }

    // Both replicas with the store, one admin token and A's certificate, as a shared configuration
    // gives them.
    void startReplicas(const QByteArray& limits = "{}") {
        const QString token = writeFile(QStringLiteral("admin-token"), QByteArray(40, 'k'));
        const QString config =
            writeFile(QStringLiteral("config.json"),
                      "{\"store\": \"" + postgres.url(QStringLiteral("voxilo")).toUtf8() +
                          "\", \"adminTokenFile\": \"" + token.toUtf8() + "\", \"limits\": " + limits + "}");
        ASSERT_TRUE(a.start({"--config", config})) << a.lastError().toStdString();
        const QString cert = QDir(a.dataDir()).filePath(QStringLiteral("server.crt"));
        const QString key = QDir(a.dataDir()).filePath(QStringLiteral("server.key"));
        ASSERT_TRUE(b.start({"--config", config, "--cert", cert, "--key", key}))
            << b.lastError().toStdString();
    }

    device::DeviceRequest deviceRequest(const std::string& localId) {
        device::DeviceRequest r;
        r.set_localid(localId);
        r.set_identifier("alice");
        r.set_deviceid("alice");
        r.set_devicename("Desk");
        r.set_appversion("0.1.0:1");
        return r;
    }

    PrivatePostgres postgres;
    QTemporaryDir dir;
    VoxiloServerFixture a, b;
};

TEST_F(ServerReplicasTest, ASignInOnOneReplicaServesHeartbeatsAndExportsOnTheOther) {
    startReplicas();
    // One certificate and one admin token serve both.
    EXPECT_EQ(a.env(QStringLiteral("LINGORA_PINNED_FINGERPRINT")),
              b.env(QStringLiteral("LINGORA_PINNED_FINGERPRINT")));
    EXPECT_EQ(a.adminToken(), QByteArray(40, 'k'));
    EXPECT_EQ(b.adminToken(), a.adminToken());

    auto onA = device::DeviceService::NewStub(serverChannel(a));
    auto onB = device::DeviceService::NewStub(serverChannel(b));

    // The QR sign-in asked for on A, confirmed against B's store, collected on B.
    device::LoginResponse qr;
    ASSERT_TRUE(onA->scanLoginQrGen(callContext().get(), deviceRequest("install-1"), &qr).ok());
    ASSERT_EQ(qr.code(), 0);
    const auto confirmed = b.runCommand({"confirm", QString::fromStdString(qr.data()), "--account", "alice",
                                         "--store", postgres.url(QStringLiteral("voxilo"))});
    ASSERT_EQ(confirmed.exitCode, 0) << confirmed.err.toStdString();
    device::LoginResponse waited;
    ASSERT_TRUE(onB->isLogin(callContext().get(), deviceRequest("install-1"), &waited).ok());
    EXPECT_EQ(waited.code(), 200);
    EXPECT_EQ(waited.data(), "alice");

    device::AppleLoginRequest signIn;
    signIn.set_identifier("alice");
    signIn.set_localid("install-1");
    signIn.set_deviceid("alice");
    signIn.set_devicename("Desk");
    device::DeviceResponse signedIn;
    ASSERT_TRUE(onA->appleLogin(callContext().get(), signIn, &signedIn).ok());
    ASSERT_EQ(signedIn.code(), 0);

    // The heartbeat on B finds the device A signed in.
    device::EmptyResponse beat;
    ASSERT_TRUE(onB->timer(callContext().get(), deviceRequest("install-1"), &beat).ok());
    EXPECT_EQ(beat.code(), 0) << beat.message();

    // The note exported on B.
    auto notes = note::NoteService::NewStub(serverChannel(b));
    note::NoteFileRequest exportRequest;
    exportRequest.set_notebody(
        R"({"id": 1, "title": "Lecture", "create_at": "2024-05-01 10:00:00.000", "duration": 7, "audio": "",)"
        R"( "transcribe": "[{\"section\": 1, \"duration\": 7, \"audio_start\": 1, \"original\": \"Hello.\", \"translation\": \"Hola.\"}]"})");
    auto context = callContext(10'000);
    auto reader = notes->DownloadFile(context.get(), exportRequest);
    std::string document;
    for (note::NoteFileResponse piece; reader->Read(&piece);)
        document += piece.content();
    ASSERT_TRUE(reader->Finish().ok());
    EXPECT_EQ(document.rfind("PK", 0), 0u) << "a DOCX (ZIP) document";

    // Signed off on B: A refuses its heartbeat at once.
    device::EmptyResponse out;
    ASSERT_TRUE(onB->logout(callContext().get(), deviceRequest("install-1"), &out).ok());
    ASSERT_EQ(out.code(), 0) << out.message();
    ASSERT_TRUE(onA->timer(callContext().get(), deviceRequest("install-1"), &beat).ok());
    EXPECT_EQ(beat.code(), 401);
}

TEST_F(ServerReplicasTest, TheStreamsPerDeviceAreCountedAcrossReplicas) {
    startReplicas(R"({"streamsPerDevice": 2})");
    struct Stream {
        std::unique_ptr<RecognitionCall> call;
        bool admitted = false;
        grpc::Status status;
    };
    auto open = [](VoxiloServerFixture& server) {
        Stream s{std::make_unique<RecognitionCall>(lineChannel(server)), false, {}};
        auto request = control(1);
        request.set_deviceid("mallory");
        s.call->send(request);
        const auto first = s.call->take(1);
        s.admitted = first.size() == 1 && first.front().end() == -1;
        if (!s.admitted) s.status = s.call->status();
        return s;
    };
    auto onA = open(a);
    auto onB = open(b);
    ASSERT_TRUE(onA.admitted && onB.admitted);
    auto third = open(a);
    ASSERT_FALSE(third.admitted) << "A counts the stream on B";
    EXPECT_EQ(third.status.error_code(), grpc::StatusCode::RESOURCE_EXHAUSTED);
    EXPECT_NE(third.status.error_message().find("this device already has 2"), std::string::npos)
        << third.status.error_message();

    // The stream on B ends: its place is free on A.
    onB.call->closeWrites();
    EXPECT_TRUE(onB.call->status().ok());
    onB.call.reset();
    Stream again;
    for (int attempt = 0; attempt < 50 && !again.admitted; ++attempt)
        again = open(a); // the place comes back once B has released the ended call
    EXPECT_TRUE(again.admitted);
}

} // namespace
} // namespace lingora::test
