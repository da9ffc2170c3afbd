// A recognition call for the server tests: the line channel, the messages a client sends, and a
// call whose responses a reader thread collects.
#pragma once

#include "server_test_client.h"

#include "audio_frames.h"
#include "voxilo.grpc.pb.h"

#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace lingora::test {

// The third recognition line, so that the test also shows the lines beyond 127.0.0.1 serve.
inline std::shared_ptr<grpc::Channel> lineChannel(const VoxiloServerFixture& server,
                                                  grpc::ChannelArguments args = {}) {
    QFile cert(server.env(QStringLiteral("LINGORA_TRUSTED_CERT")));
    cert.open(QIODevice::ReadOnly);
    grpc::SslCredentialsOptions tls;
    tls.pem_root_certs = cert.readAll().toStdString();
    args.SetInt(GRPC_ARG_ENABLE_HTTP_PROXY, 0);
    return grpc::CreateCustomChannel(QStringLiteral("127.0.0.3:%1").arg(server.streamPort()).toStdString(),
                                     grpc::SslCredentials(tls), args);
}

// 16 kHz mono 16-bit little-endian PCM of a 440 Hz tone; the script recogniser reveals one word per
// 250 ms of it.
inline QByteArray tone(int ms) {
    constexpr int samplesPerMs = 16;
    QByteArray pcm;
    for (int i = 0; i < ms * samplesPerMs; ++i) {
        const auto s = int16_t(8000 * std::sin(2 * M_PI * 440 * i / (1000.0 * samplesPerMs)));
        pcm.append(char(s & 0xFF)).append(char((s >> 8) & 0xFF));
    }
    return pcm;
}

// The tone as one audio frame of the client's wire form.
inline QByteArray frameOf(int ms) {
    return RedundancyManager().process(tone(ms));
}

inline voxilo::AudioRequest control(int64_t timestamp) {
    voxilo::AudioRequest r;
    r.set_type(1);
    r.set_deviceid("alice");
    r.set_appversion("0.1.0:1");
    r.set_mode(0);
    r.set_timestamp(timestamp);
    return r;
}

inline voxilo::AudioRequest audio(const QByteArray& frame, int64_t timestamp,
                                  const std::string& sessionId = "7-1-2") {
    voxilo::AudioRequest r = control(timestamp);
    r.set_type(0);
    r.set_audiocontent(frame.toStdString());
    r.set_sessionid(sessionId);
    r.set_audioencoding(1);
    return r;
}

// A bidirectional call whose responses a reader thread collects, so that the test waits for them
// with a bound.
class RecognitionCall {
  public:
    explicit RecognitionCall(const std::shared_ptr<grpc::Channel>& channel) {
        context_.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(20));
        stream_ = voxilo::VoxiloToText::NewStub(channel)->StreamingRecognize(&context_);
        reader_ = std::thread([this] {
            voxilo::TextResponse response;
            while (stream_->Read(&response)) {
                std::lock_guard lock(mutex_);
                responses_.push_back(response);
                changed_.notify_all();
            }
            std::lock_guard lock(mutex_);
            ended_ = true;
            changed_.notify_all();
        });
    }

    ~RecognitionCall() {
        context_.TryCancel();
        reader_.join();
        if (!finished_) stream_->Finish();
    }

    bool send(const voxilo::AudioRequest& request) { return stream_->Write(request); }
    // The client's last message has gone.
    bool closeWrites() { return stream_->WritesDone(); }

    // The next `count` responses, or fewer when they do not all come within timeoutMs.
    std::vector<voxilo::TextResponse> take(size_t count, int timeoutMs = 5000) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [&] { return responses_.size() >= count || ended_; });
        std::vector<voxilo::TextResponse> out;
        while (!responses_.empty() && out.size() < count) {
            out.push_back(responses_.front());
            responses_.pop_front();
        }
        return out;
    }

    voxilo::TextResponse takeOne() {
        auto one = take(1);
        EXPECT_EQ(one.size(), 1u) << "no response in time";
        return one.empty() ? voxilo::TextResponse() : one.front();
    }

    // The status the server ended the call with; waits for the end.
    grpc::Status status() {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::seconds(5), [&] { return ended_; }))
            return grpc::Status(grpc::StatusCode::UNKNOWN, "the call did not end");
        lock.unlock();
        finished_ = true;
        return stream_->Finish();
    }

  private:
    grpc::ClientContext context_;
    std::unique_ptr<grpc::ClientReaderWriter<voxilo::AudioRequest, voxilo::TextResponse>> stream_;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<voxilo::TextResponse> responses_;
    bool ended_ = false;
    bool finished_ = false;
};

} // namespace lingora::test
