// The one facade of unary (and the two server-streaming) calls: a cached, checked channel, the
// 8 s time-out, retries, notices and the call analytics.
#pragma once

#include "app_global.h"
#include "async.h"
#include "channel_factory.h"
#include "grpc_async.h"
#include "logging.h"
#include "notices.h"
#include "result_codes.h"
#include "services.h"
#include "settings.h"

#include "device.grpc.pb.h"
#include "hello.grpc.pb.h"
#include "language.grpc.pb.h"
#include "note.grpc.pb.h"
#include "ocr.grpc.pb.h"
#include "stt.grpc.pb.h"
#include "translation.grpc.pb.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace lingora {

// How one service call is made: its attempts (each 1 s after the last), whether failures are shown
// as notices, and whether it is recorded as a device call (those answered by a DeviceResponse).
struct CallPolicy {
    int attempts = 3;
    bool notify = false;
    bool recordDevice = false;
};

class GrpcClient {
  public:
    static constexpr qint64 callTimeoutMs = 8000;
    // The gRPC deadline of a call lies one second past its time-out, so that the time-out (with its
    // analytics and channel clearing) is what ends a call that does not answer, not gRPC's
    // DEADLINE_EXCEEDED status; the deadline only makes sure that gRPC lets go of it as well.
    static constexpr qint64 deadlineMarginMs = 1000;
    static constexpr qint64 channelTestTimeoutMs = 2000;
    static constexpr qint64 retryDelayMs = 1000;
    static constexpr qint64 toastDelayMs = 200;
    // Longest wait for the next piece of a server stream.
    static constexpr qint64 streamTimeoutMs = 30'000;
    // After this age the cached channel takes no new calls: the next call opens a fresh one.
    // (gRPC's own maximum connection age is a server setting and does nothing on a client.)
    static constexpr qint64 maxChannelAgeMs = 3'000'000;

    // The single instance; creating it starts _createChannel without waiting.
    static GrpcClient& instance();

    template <typename Resp> using Call = std::function<QCoro::Task<Resp>(std::shared_ptr<grpc::Channel>)>;

    template <typename Resp>
    QCoro::Task<Resp> executeGrpcRequest(Call<Resp> call, int maxRetries = 3, int retryCount = 1);

    // callName names the response type in analytics; deviceCall marks calls answered by a
    // DeviceResponse, which are always recorded.
    template <typename Resp>
    QCoro::Task<Resp> executeGrpcCall(std::function<QCoro::Task<Resp>()> rpc, QString callName,
                                      bool showToast, bool deviceCall = false);

    QCoro::Task<void> _createChannel();
    void clearCachedChannel();

    QCoro::Task<hello::HelloResponse> sayHello();
    QCoro::Task<stt::SttResponse> sttList();
    QCoro::Task<language::LanguageList> languageList(int translate);
    QCoro::Task<translation::EngineListResponse> engineList();
    QCoro::Task<translation::TranslationResponse> otherTranslation(QString sourceText, QString engine,
                                                                   int end, QString fromLang, QString toLang);
    QCoro::Task<device::DeviceResponse> reg();
    QCoro::Task<device::LoginResponse> isLogin();
    QCoro::Task<device::LoginResponse> scanLoginQrGen();
    QCoro::Task<device::DeviceResponse> appleAndWechatLogin(QString identifier);
    QCoro::Task<device::EmptyResponse> logout(std::optional<QString> localId = std::nullopt);
    QCoro::Task<device::OnlineResponse> onlineDevices();
    QCoro::Task<device::EmptyResponse> timer(int translate);
    QCoro::Task<device::UpdateResponse> checkUpdate();
    QCoro::Task<ocr::OcrResponse> image2Text(QByteArray imageBuffer, QString desc);
    QCoro::Task<std::unique_ptr<ServerStream<note::NoteFileResponse>>> downloadFile(QString noteBody);
    QCoro::Task<std::unique_ptr<ServerStream<note::AiSummaryResponse>>>
    aiSummary(QString noteBody, QString toLang, int type = 1);

    bool hasChannel() const { return bool(channel_); }
    // The channel creation started with the instance; done once it has selected (or failed to).
    bool initialChannelDone() const { return !initial_ || initial_->done; }
    std::optional<grpc_connectivity_state> channelState() const { return state_; }
    QString channelEndpoint() const { return endpoint_ ? endpoint_->text() : QString(); }

    // An RPC issued through the callback API on the given channel.
    template <typename Stub, typename Req, typename Resp, typename Invoke>
    static QCoro::Task<Resp> rpcOn(std::shared_ptr<grpc::Channel> channel, Req request, Invoke invoke,
                                   qint64 deadlineMs);

  private:
    GrpcClient() = default;
    template <typename Resp, typename Stub, typename Req, typename Invoke>
    QCoro::Task<Resp> unary(const char* callName, std::function<Req()> build, Invoke invoke,
                            CallPolicy policy);
    template <typename Resp, typename Stub, typename Invoke>
    QCoro::Task<std::unique_ptr<ServerStream<Resp>>> serverStream(note::NoteFileRequest request,
                                                                  Invoke invoke);
    void recordCall(const QString& name, const QVariantMap& params);
    bool channelAged() const;
    QCoro::Task<void> renewAgedChannel();
    // Notices, analytics and channel clearing for a failed call; returns the error to raise.
    std::exception_ptr classifyFailure(std::exception_ptr error, const QString& callName, qint64 ms,
                                       const QString& endpoint, const QString& recordId, bool showToast);

    std::shared_ptr<grpc::Channel> channel_;
    std::optional<Endpoint> endpoint_;
    qint64 channelBornMs_ = 0;
    std::optional<grpc_connectivity_state> state_;
    std::unique_ptr<ChannelStateWatch> watch_;
    std::shared_ptr<Outcome<void>> initial_;
};

// --- templates -------------------------------------------------------------------------------

template <typename Stub, typename Req, typename Resp, typename Invoke>
QCoro::Task<Resp> GrpcClient::rpcOn(std::shared_ptr<grpc::Channel> channel, Req request, Invoke invoke,
                                    qint64 deadlineMs) {
    const grpc::Channel* raw = channel.get();
    std::shared_ptr<typename Stub::Stub> stub = Stub::NewStub(std::move(channel));
    return unaryCall<Resp>(
        [stub, request = std::move(request), invoke](grpc::ClientContext* ctx, Resp* resp,
                                                     std::function<void(grpc::Status)> done) {
            invoke(stub->async(), ctx, &request, resp, std::move(done));
        },
        deadlineMs, raw);
}

template <typename Resp>
QCoro::Task<Resp> GrpcClient::executeGrpcRequest(Call<Resp> call, int maxRetries, int retryCount) {
    for (;; ++retryCount) {
        if (channelAged() && state_ != GRPC_CHANNEL_SHUTDOWN) co_await renewAgedChannel();
        if (!channel_ || state_ == GRPC_CHANNEL_SHUTDOWN) {
            co_await _createChannel();
            if (retryCount >= maxRetries)
                throw AppError(QStringLiteral("Maximum retries reached when creating gRPC channel."));
            co_await delay(retryDelayMs);
            continue;
        }
        auto attempt = co_await settle(call(channel_));
        if (!attempt.error) co_return std::move(*attempt.value);
        if (retryCount >= maxRetries) std::rethrow_exception(attempt.error);
        co_await delay(retryDelayMs);
    }
}

template <typename Resp>
QCoro::Task<Resp> GrpcClient::executeGrpcCall(std::function<QCoro::Task<Resp>()> rpc, QString callName,
                                              bool showToast, bool deviceCall) {
    Stopwatch watch;
    const QString host = endpoint_ ? endpoint_->host : QString();
    const QString endpoint = channelEndpoint();
    const QString recordId = Settings::global().deviceRecordId();
    auto recordDevice = [&] {
        if (deviceCall)
            recordCall(QStringLiteral("grpc_call"),
                       {{"call", callName}, {"ms", watch.elapsedMs()}, {"host", host}});
    };
    auto outcome =
        co_await settle(withTimeout<Resp>(rpc(), callTimeoutMs, QStringLiteral("Request timed out")));
    recordDevice();
    if (!outcome.error) co_return std::move(*outcome.value);
    std::rethrow_exception(
        classifyFailure(outcome.error, callName, watch.elapsedMs(), endpoint, recordId, showToast));
}

template <typename Resp, typename Stub, typename Req, typename Invoke>
QCoro::Task<Resp> GrpcClient::unary(const char* callName, std::function<Req()> build, Invoke invoke,
                                    CallPolicy policy) {
    const QString name = QString::fromLatin1(callName);
    co_return co_await executeGrpcRequest<Resp>(
        [this, name, build, invoke, policy](std::shared_ptr<grpc::Channel> channel) {
            // Built per attempt, so that a retry carries the identity values as they are now.
            Req request = build();
            return executeGrpcCall<Resp>(
                [channel, request, invoke]() {
                    return rpcOn<Stub, Req, Resp>(channel, request, invoke, callTimeoutMs + deadlineMarginMs);
                },
                name, policy.notify, policy.recordDevice);
        },
        policy.attempts);
}

} // namespace lingora
