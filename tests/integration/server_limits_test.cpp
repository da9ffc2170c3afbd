// What one client may take of the server: recognition streams bounded in total and per device,
// refused at once over the bound, while the streams within it keep being served.
#include "recognition_call.h"

#include "audio_frames.h"
#include "device.grpc.pb.h"
#include "spoken_sample.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <atomic>
#include <iostream>
#include <thread>

#include <sys/resource.h>

namespace lingora::test {
namespace {

constexpr int kFrameBytes = 3200; // 100 ms

voxilo::AudioRequest controlOf(const std::string& device) {
    auto request = control(1);
    request.set_deviceid(device);
    return request;
}

// A stream whose configuration message has been answered (admitted), or the status it was ended
// with (refused).
struct Opened {
    std::unique_ptr<RecognitionCall> call;
    bool admitted = false;
    grpc::Status status;
};

Opened openAs(VoxiloServerFixture& server, const std::string& device) {
    Opened opened{std::make_unique<RecognitionCall>(lineChannel(server))};
    opened.call->send(controlOf(device));
    const auto first = opened.call->take(1);
    opened.admitted = first.size() == 1 && first.front().end() == -1;
    if (!opened.admitted) opened.status = opened.call->status();
    return opened;
}

QString writeConfig(const QTemporaryDir& dir, const QByteArray& json) {
    QFile file(dir.filePath(QStringLiteral("config.json")));
    file.open(QIODevice::WriteOnly);
    file.write(json);
    return file.fileName();
}

TEST(ServerLimitsTest, StreamsOverTheDeviceOrTotalBoundAreRefusedAtOnceAndPlacesComeBack) {
    QTemporaryDir dir;
    VoxiloServerFixture server;
    ASSERT_TRUE(
        server.start({"--config", writeConfig(dir, R"({"limits": {"streams": 3, "streamsPerDevice": 2}})")}))
        << server.lastError().toStdString();

    auto first = openAs(server, "mallory");
    auto second = openAs(server, "mallory");
    ASSERT_TRUE(first.admitted && second.admitted);
    auto third = openAs(server, "mallory");
    ASSERT_FALSE(third.admitted);
    EXPECT_EQ(third.status.error_code(), grpc::StatusCode::RESOURCE_EXHAUSTED);
    EXPECT_NE(third.status.error_message().find("this device already has 2"), std::string::npos)
        << third.status.error_message();

    auto bob = openAs(server, "bob");
    ASSERT_TRUE(bob.admitted);
    // The server is full: refused before it reads anything.
    auto carol = openAs(server, "carol");
    ASSERT_FALSE(carol.admitted);
    EXPECT_EQ(carol.status.error_code(), grpc::StatusCode::RESOURCE_EXHAUSTED);
    EXPECT_NE(carol.status.error_message().find("most recognition streams (3)"), std::string::npos)
        << carol.status.error_message();

    // The admitted streams go on being answered.
    ASSERT_TRUE(bob.call->send(audio(frameOf(300), 5)));
    const auto words = bob.call->take(1);
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words.front().transcript(), "Hello");

    // A stream that ends gives its places back, to its device and to everyone.
    first.call->closeWrites();
    EXPECT_TRUE(first.call->status().ok());
    first.call.reset();
    Opened again;
    for (int attempt = 0; attempt < 50 && !again.admitted; ++attempt) {
        // The place comes back once the server has released the ended call; poll for it.
        again = openAs(server, "mallory");
    }
    EXPECT_TRUE(again.admitted);
}

// Audio sent as fast as the server decodes it, until told to stop: batches of frames, each closed by
// a control message whose acknowledgement says the batch has been decoded, with many batches in
// flight; the backlog stays under the one at which the server ends a call that it cannot keep up with.
class Flood {
  public:
    static constexpr int kFramesPerBatch = 50;
    static constexpr int kBatchesInFlight = 20;

    Flood(std::unique_ptr<RecognitionCall> call, QByteArray pcm) : call_(std::move(call)) {
        thread_ = std::thread([this, pcm] {
            int inFlight = 0;
            for (int64_t n = 0; !stop_; ++n) {
                const qsizetype at = (n * kFrameBytes) % (pcm.size() - kFrameBytes);
                if (!call_->send(audio(RedundancyManager().process(pcm.mid(at, kFrameBytes)), 10 + n)))
                    return;
                if (n % kFramesPerBatch != kFramesPerBatch - 1) continue;
                if (!call_->send(control(10 + n))) return;
                ++inFlight;
                while (inFlight >= kBatchesInFlight && !stop_) {
                    for (const auto& r : call_->take(16, 200))
                        inFlight -= r.end() == -1 ? 1 : 0;
                }
            }
        });
    }
    ~Flood() {
        stop_ = true;
        thread_.join();
    }
    bool stillServed() { return call_->send(control(1)); }

  private:
    std::unique_ptr<RecognitionCall> call_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A live session: the sentence sent at the pace it is spoken, as a microphone gives it; the time
// from its last frame to its final result.
qint64 msToFinal(VoxiloServerFixture& server, const QByteArray& speech, std::string* transcript) {
    auto call = std::make_unique<RecognitionCall>(lineChannel(server));
    call->send(control(1));
    if (call->take(1).empty()) return -1;
    const auto start = std::chrono::steady_clock::now();
    for (qsizetype at = 0, n = 0; at < speech.size(); at += kFrameBytes, ++n) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(100 * n)); // capture pace
        auto request = audio(RedundancyManager().process(speech.mid(at, kFrameBytes)), 10 + n);
        request.set_language("en-US");
        if (!call->send(request)) return -1;
    }
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const auto next = call->take(1, 30'000);
        if (next.empty()) return -1;
        if (next.front().end() == 1) {
            *transcript = next.front().transcript();
            return clock.elapsed();
        }
    }
}

TEST(ServerLimitsTest, FortyFloodingStreamsLeaveANormalSessionItsUsualTimeToAFinal) {
    VoxiloServerFixture server;
    ASSERT_TRUE(server.start({"--recognizer", "pocketsphinx"})) << server.lastError().toStdString();
    QString error;
    const QByteArray speech = spokenPcm(QStringLiteral("This is a test of speech recognition."), &error);
    ASSERT_FALSE(speech.isEmpty()) << error.toStdString();
    const QByteArray sentence = speech + silencePcm(1500);

    std::string transcript;
    const qint64 alone = msToFinal(server, sentence, &transcript);
    ASSERT_GE(alone, 0) << "no final without load";

    std::vector<std::unique_ptr<Flood>> floods;
    int refused = 0;
    for (int i = 0; i < 40; ++i) {
        auto opened = openAs(server, "mallory");
        if (opened.admitted) {
            floods.push_back(std::make_unique<Flood>(std::move(opened.call), speech));
        } else {
            EXPECT_EQ(opened.status.error_code(), grpc::StatusCode::RESOURCE_EXHAUSTED);
            ++refused;
        }
    }
    EXPECT_EQ(refused, 36); // four streams per device by default

    transcript.clear();
    const qint64 loaded = msToFinal(server, sentence, &transcript);
    ASSERT_GE(loaded, 0) << "no final under load";
    EXPECT_FALSE(transcript.empty());
    // The same sentence alone and beside the floods: the floods may take a share of the CPU, not
    // the session's turn.
    EXPECT_LT(loaded, alone + 3000) << "alone " << alone << " ms, beside the floods " << loaded << " ms";
    std::cout << "first final " << alone << " ms after the sentence alone, " << loaded << " ms beside "
              << floods.size() << " floods\n";
    // The floods within the bound are served all along.
    for (auto& flood : floods)
        EXPECT_TRUE(flood->stillServed());
    floods.clear();
    EXPECT_TRUE(server.isRunning());
}

// The soft limit a shell gives (1024, often) would let a few hundred clients stop the server.
TEST(ServerLimitsTest, TheServerRaisesItsOpenFileLimitToTheHardLimit) {
    rlimit mine{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &mine), 0);
    if (mine.rlim_max < 512) GTEST_SKIP() << "the hard limit leaves nothing to raise";
    const rlimit lowered{256, mine.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0); // the server inherits it
    VoxiloServerFixture server;
    const bool started = server.start();
    setrlimit(RLIMIT_NOFILE, &mine);
    ASSERT_TRUE(started) << server.lastError().toStdString();

    QFile limits(QStringLiteral("/proc/%1/limits").arg(server.processId()));
    ASSERT_TRUE(limits.open(QIODevice::ReadOnly));
    const QString line = QString::fromLatin1(limits.readAll())
                             .split(QLatin1Char('\n'))
                             .filter(QStringLiteral("Max open files"))
                             .value(0);
    const QStringList fields =
        line.mid(QStringLiteral("Max open files").size()).simplified().split(QLatin1Char(' '));
    ASSERT_GE(fields.size(), 2) << line.toStdString();
    const QString hard =
        mine.rlim_max == RLIM_INFINITY ? QStringLiteral("unlimited") : QString::number(mine.rlim_max);
    EXPECT_EQ(fields[0], hard) << line.toStdString();
    EXPECT_EQ(fields[1], hard) << line.toStdString();
}

// A sign-in's fields are short names and ids; a long one is refused, so nothing can grow the store
// (and the confirmation pages) by megabytes.
TEST(ServerLimitsTest, DeviceRequestsWithOversizedFieldsAreRefused) {
    VoxiloServerFixture server;
    ASSERT_TRUE(server.start()) << server.lastError().toStdString();
    auto stub = device::DeviceService::NewStub(serverChannel(server));
    struct Case {
        const char* name;
        std::string deviceName;
        int code;
        std::string message;
    };
    const Case cases[] = {
        {"usual", "Alice's laptop", 0, "ok"},
        {"at the bound", std::string(256, 'x'), 0, "ok"},
        {"above", std::string(257, 'x'), 1, "deviceName is longer than 256 bytes"},
        {"a megabyte", std::string(1 << 20, 'x'), 1, "deviceName is longer than 256 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device::DeviceRequest request;
        request.set_localid("pc-1");
        request.set_devicename(c.deviceName);
        device::LoginResponse response;
        const grpc::Status status = stub->scanLoginQrGen(callContext().get(), request, &response);
        ASSERT_TRUE(status.ok()) << status.error_message();
        EXPECT_EQ(response.code(), c.code);
        EXPECT_EQ(response.message(), c.message);
        EXPECT_EQ(response.data().empty(), c.code != 0);
    }
}

} // namespace
} // namespace lingora::test
