// Load for scripts/bench-cluster: concurrent simulated clients against one or more voxilo-server
// replicas over loopback. Each streaming client opens a recognition stream on a line (round robin
// over the lines), sends 100 ms of tone every 100 ms as a microphone does, and counts as held when it
// was admitted, its first partial came within 1 s of its first audio, and it was served to the end.
// Each unary client signs in once, then sends heartbeats (device timer, a store write) back to back
// on an RPC endpoint (round robin), timing each.
// Prints one line: held streams, streams, unary calls per second, p95 call latency (ms).
#include "audio_frames.h"
#include "device.grpc.pb.h"
#include "voxilo.grpc.pb.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <grpcpp/grpcpp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono;
using lingora::RedundancyManager;

namespace {

std::string pem;

std::shared_ptr<grpc::Channel> channelTo(const QString& endpoint) {
    grpc::SslCredentialsOptions tls;
    tls.pem_root_certs = pem;
    grpc::ChannelArguments args;
    args.SetInt(GRPC_ARG_ENABLE_HTTP_PROXY, 0);
    args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1); // a connection of its own, as another client has
    return grpc::CreateCustomChannel(endpoint.toStdString(), grpc::SslCredentials(tls), args);
}

QByteArray toneFrame() {
    QByteArray pcm;
    for (int i = 0; i < 1600; ++i) {
        const auto s = int16_t(8000 * std::sin(2 * M_PI * 440 * i / 16000.0));
        pcm.append(char(s & 0xFF)).append(char((s >> 8) & 0xFF));
    }
    return RedundancyManager().process(pcm);
}

voxilo::AudioRequest request(int type, const std::string& device, int64_t timestamp) {
    voxilo::AudioRequest r;
    r.set_type(type);
    r.set_deviceid(device);
    r.set_appversion("0.1.0:1");
    r.set_timestamp(timestamp);
    return r;
}

// True when the stream was held: admitted, first partial under 1 s, served to the end.
bool stream(const QString& line, const std::string& device, int seconds, const std::string& frame) {
    grpc::ClientContext context;
    context.set_deadline(system_clock::now() + std::chrono::seconds(seconds + 15));
    auto call = voxilo::VoxiloToText::NewStub(channelTo(line))->StreamingRecognize(&context);
    if (!call->Write(request(1, device, 1))) return false;
    voxilo::TextResponse first;
    if (!call->Read(&first) || first.end() != -1) {
        call->Finish();
        return false;
    }
    std::atomic<int64_t> firstAudioMs{0}, firstPartialMs{-1};
    std::atomic<bool> ended{false};
    std::thread reader([&] {
        for (voxilo::TextResponse r; call->Read(&r);) {
            if (!r.transcript().empty() && firstPartialMs < 0)
                firstPartialMs = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
        }
        ended = true;
    });
    const auto start = steady_clock::now();
    firstAudioMs = duration_cast<milliseconds>(start.time_since_epoch()).count();
    bool served = true;
    for (int n = 0; n < seconds * 10; ++n) {
        std::this_thread::sleep_until(start + milliseconds(100 * n));
        auto r = request(0, device, 10 + n);
        r.set_audiocontent(frame);
        r.set_sessionid("bench-1");
        r.set_audioencoding(1);
        if (ended || !call->Write(r)) {
            served = false;
            break;
        }
    }
    call->WritesDone();
    reader.join();
    const bool ok = call->Finish().ok();
    return served && ok && firstPartialMs >= 0 && firstPartialMs - firstAudioMs < 1000;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    const auto value = [&](const char* name, const QString& fallback = {}) {
        const qsizetype at = a.indexOf(QLatin1String(name));
        return at >= 0 && at + 1 < a.size() ? a[at + 1] : fallback;
    };
    QFile cert(value("--cert"));
    if (!cert.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "usage: cluster_bench --cert FILE --rpc A,B --lines X,Y [--streams N] "
                             "[--unary N] [--seconds N]\n");
        return 2;
    }
    pem = cert.readAll().toStdString();
    const QStringList rpc = value("--rpc").split(',', Qt::SkipEmptyParts);
    const QStringList lines = value("--lines").split(',', Qt::SkipEmptyParts);
    const int streams = std::clamp(value("--streams", "16").toInt(), 0, 256);
    const int unary = std::clamp(value("--unary", "4").toInt(), 0, 64);
    const int seconds = std::clamp(value("--seconds", "20").toInt(), 1, 600);
    if (rpc.isEmpty() || lines.isEmpty()) return 2;
    const std::string frame = toneFrame().toStdString();

    std::atomic<int> held{0};
    std::mutex latencyMutex;
    std::vector<double> latencies;
    std::vector<std::thread> threads;
    const auto begin = steady_clock::now();
    const auto until = begin + std::chrono::seconds(seconds);
    for (int i = 0; i < streams; ++i) {
        threads.emplace_back([&, i] {
            // Clients arrive over the first second rather than all at once.
            std::this_thread::sleep_for(milliseconds(1000 * i / std::max(1, streams)));
            if (stream(lines[i % lines.size()], "bench-device-" + std::to_string(i), seconds, frame)) ++held;
        });
    }
    for (int j = 0; j < unary; ++j) {
        threads.emplace_back([&, j] {
            auto stub = device::DeviceService::NewStub(channelTo(rpc[j % rpc.size()]));
            const std::string account = "bench-account-" + std::to_string(j);
            device::AppleLoginRequest in;
            in.set_identifier(account);
            in.set_localid("bench-install-" + std::to_string(j));
            in.set_deviceid(account);
            device::DeviceResponse signedIn;
            grpc::ClientContext signInContext;
            signInContext.set_deadline(system_clock::now() + std::chrono::seconds(5));
            if (!stub->appleLogin(&signInContext, in, &signedIn).ok()) return;
            device::DeviceRequest beat;
            beat.set_identifier(account);
            beat.set_localid(in.localid());
            beat.set_deviceid(account);
            std::vector<double> mine;
            while (steady_clock::now() < until) {
                grpc::ClientContext context;
                context.set_deadline(system_clock::now() + std::chrono::seconds(5));
                device::EmptyResponse out;
                const auto t0 = steady_clock::now();
                const bool ok = stub->timer(&context, beat, &out).ok() && out.code() == 0;
                if (ok) mine.push_back(duration<double, std::milli>(steady_clock::now() - t0).count());
            }
            std::lock_guard lock(latencyMutex);
            latencies.insert(latencies.end(), mine.begin(), mine.end());
        });
    }
    for (auto& t : threads)
        t.join();
    const double elapsed = duration<double>(steady_clock::now() - begin).count();
    std::sort(latencies.begin(), latencies.end());
    const double p95 = latencies.empty() ? 0 : latencies[size_t(0.95 * double(latencies.size() - 1))];
    std::printf("%d %d %.0f %.1f\n", held.load(), streams,
                double(latencies.size()) / std::min<double>(elapsed, seconds), p95);
    return 0;
}
