/*
 * Keeps one cached gRPC channel to a selected endpoint and sends the app's calls over it.
 * _createChannel tests the channel it has and, without a usable reply, asks RpcSelector for an
 * endpoint and builds another. The call methods hand a request and a stub invocation to unary or
 * serverStream, and identity data comes from the global Settings when a request is built. The
 * channel, its endpoint, birth time, watch and last reported state are shared by all of this, so
 * code that replaces the channel must also deal with its watch and state.
 */
#include "grpc_client.h"
#include "service_slot.h"

#include "random_util.h"
#include "rpc_selector.h"
#include "settings.h"
#include "storage.h"

namespace lingora {

namespace {

std::string text(const std::optional<QString>& v) {
    return v ? v->toStdString() : std::string();
}
// As the channel test writes them: an absent value becomes "null".
std::string textOrNull(const std::optional<QString>& v) {
    return v ? v->toStdString() : std::string("null");
}

// Fills the four fields that the request types share. It is a template because the generated
// messages have these setters without a common base declaring them. An absent setting is sent as
// an empty string.
template <typename Req> Req identity() {
    const AppGlobal& g = Settings::global();
    Req r;
    r.set_deviceid(text(g.deviceId()));
    r.set_sysversion(text(g.systemVersion()));
    r.set_appversion(text(g.appVersion()));
    r.set_ip(text(g.clientIp()));
    return r;
}

device::DeviceRequest deviceIdentity(bool withLocalId = true) {
    auto r = identity<device::DeviceRequest>();
    if (withLocalId) r.set_localid(text(Settings::global().localId()));
    return r;
}

} // namespace

GrpcClient& GrpcClient::instance() {
    static ServiceSlot<GrpcClient> slot([] { return std::unique_ptr<GrpcClient>(new GrpcClient()); });
    // Must be read before get(), which fills the slot; afterwards a new client could not be told
    // from an existing one, and the first channel would not be started.
    const bool fresh = !slot.has();
    GrpcClient& client = slot.get();
    // Started once the instance is in place: the channel work may ask for it.
    if (fresh) client.initial_ = spawn(client._createChannel());
    return client;
}

void GrpcClient::recordCall(const QString& name, const QVariantMap& params) {
    Runtime::analytics().addEvent(name, params);
}

// Maps a failed call's exception to the one the caller should get, and returns it rather than
// throwing. A gRPC status leaves the cached channel in place; a timeout or any other error drops
// it, so that the next channel creation skips the test and goes straight to endpoint selection.
std::exception_ptr GrpcClient::classifyFailure(std::exception_ptr error, const QString& callName, qint64 ms,
                                               const QString& endpoint, const QString& recordId,
                                               bool showToast) {
    try {
        std::rethrow_exception(error);
    } catch (const GrpcStatusError& e) {
        const int c = e.code();
        const QString m = e.message();
        if (c == result_code::showToUser) Runtime::notices().showToast(m);
        // Leaves before the delayed toast below is considered, and swaps the status error for a
        // plain AppError reading "code, message".
        if (c == result_code::notTranslated)
            return std::make_exception_ptr(AppError(QStringLiteral("%1, %2").arg(c).arg(m)));
        // With showToast set, status 5 and message "no such note" show "Error: 5, no such note"
        // after toastDelayMs. Status 14, gRPC's UNAVAILABLE, gets the network text instead, and 2
        // and 10 schedule nothing.
        if (showToast && c != 2 && c != 10) {
            const QString text = c == 14 ? QStringLiteral("网络异常,请检查网络.")
                                         : QStringLiteral("Error: %1, %2").arg(c).arg(m);
            // The text is captured by value because the timer fires after this function has
            // returned.
            Runtime::clock().schedule(toastDelayMs, [text] { Runtime::notices().showToast(text); });
        }
        return error;
    } catch (const TimeoutError&) {
        recordCall(QStringLiteral("grpc_call_timeout"),
                   {{"call", callName},
                    {"ms", ms},
                    {"endpoint", QStringLiteral("%1-%2-%3").arg(endpoint, recordId).arg(ms)}});
        clearCachedChannel();
        return std::make_exception_ptr(AppError(QStringLiteral("Request timed out")));
    } catch (...) {
        const QString text = errorText(error);
        clearCachedChannel();
        recordCall(QStringLiteral("grpc_call_error"),
                   {{"call", callName}, {"error", QStringLiteral("%1-%2-%3").arg(recordId, text, endpoint)}});
        return std::make_exception_ptr(AppError(QStringLiteral("Error: ") + text));
    }
}

// Drops the channel together with the calls on it, in contrast to renewAgedChannel, which lets
// running calls finish. Calling it without a channel is harmless and still marks the state as shut
// down.
void GrpcClient::clearCachedChannel() {
    // Destroying the watch sets its stopped flag. Otherwise a change already queued on the event
    // loop could still overwrite the state set below.
    watch_.reset();
    // Terminated at once: its calls are cancelled, so nothing keeps its connection open.
    if (channel_) GrpcRuntime::cancelCallsOn(channel_.get());
    channel_.reset();
    state_ = GRPC_CHANNEL_SHUTDOWN;
}

// Uses the monotonic clock, so a change of the system time neither ages nor rejuvenates a channel.
// Without a channel the result is false, which is why the birth time needs no reset when the
// channel is dropped.
bool GrpcClient::channelAged() const {
    return channel_ && Runtime::clock().monotonicMs() - channelBornMs_ >= maxChannelAgeMs;
}

QCoro::Task<void> GrpcClient::renewAgedChannel() {
    // New calls go to a fresh connection; calls still running keep the old one until they end.
    qCInfo(lcRpc).noquote() << "Channel reached its maximum age:" << channelEndpoint();
    watch_.reset();
    // Must be empty before _createChannel runs: that method would otherwise test the old channel,
    // get a good reply and keep it despite its age.
    channel_.reset();
    state_.reset();
    co_await _createChannel();
}

// Makes sure there is a working channel if one can be had. When the selector offers nothing that
// parses, this returns without an error and leaves channel_ as it was, possibly null, so callers
// have to check it afterwards.
QCoro::Task<void> GrpcClient::_createChannel() {
    if (channel_) {
        const QString host = endpoint_ ? endpoint_->host : QString();
        std::optional<QString> reply;
        QString failure;
        try {
            hello::HelloRequest req;
            req.set_name("test");
            req.set_deviceid(textOrNull(Settings::global().deviceId()));
            req.set_ip(textOrNull(Settings::global().clientIp()));
            // The gRPC deadline is the test limit plus deadlineMarginMs, so that withTimeout ends
            // the wait first, with its own message; the deadline then bounds the call itself.
            const auto resp = co_await withTimeout<hello::HelloResponse>(
                rpcOn<hello::HelloService, hello::HelloRequest, hello::HelloResponse>(
                    channel_, req,
                    [](auto* a, auto* c, auto* q, auto* p, auto d) { a->SayHello(c, q, p, std::move(d)); },
                    channelTestTimeoutMs + deadlineMarginMs),
                channelTestTimeoutMs, QStringLiteral("Channel %1 timed out.").arg(host));
            reply = QString::fromStdString(resp.message());
        } catch (...) {
            failure = errorText(std::current_exception());
        }
        if (reply && !isBlank(*reply)) {
            // Recorded by hand because the watch reports changes only. With an empty state,
            // serverStream would come back here and repeat the test before every stream.
            state_ = GRPC_CHANNEL_READY;
            qCInfo(lcRpc).noquote() << "Using cached channel:" << host;
            co_return;
        }
        // A blank reply is no exception, so nothing is recorded for it, but the search for a new
        // channel below still takes place.
        if (!failure.isEmpty()) {
            recordCall(QStringLiteral("grpc_test_error"),
                       {{"endpoint", channelEndpoint()}, {"error", failure}});
            qCInfo(lcRpc).noquote() << "Cached channel is no longer valid" << failure;
        }
    }
    // Released before the wait for the selector, during which a late change of the old channel
    // could otherwise still write to state_.
    watch_.reset();
    const auto chosen = co_await RpcSelector::getChannel(Settings::global().rpcEndpoints());
    if (chosen && !isBlank(*chosen)) {
        // An unreadable port falls back to 443, so "a.b:x" connects to a.b:443; a text without a
        // colon gives no endpoint and therefore no new channel.
        if (const auto ep = Endpoint::parse(*chosen, 443)) {
            endpoint_ = ep;
            // Replacing the pointer gives up only this client's reference; calls still running on
            // the previous channel are not cancelled here.
            channel_ = makeChannel(*ep, ChannelOptions::rpc());
            channelBornMs_ = Runtime::clock().monotonicMs();
            // Empty means that nothing has been reported for this channel yet. A stream requested
            // in that phase goes through _createChannel again, where the test call settles the
            // state.
            state_.reset();
        }
    }
    if (channel_) {
        // Not awaited: a gRPC channel connects lazily, so an early call gets the connection going
        // while the caller carries on.
        spawn(sayHello());
        // Capturing this is sound because the client owns the watch: once the watch is destroyed
        // its callback no longer runs. Callbacks arrive on the event loop, so state_ needs no
        // lock.
        watch_ =
            std::make_unique<ChannelStateWatch>(channel_, [this](grpc_connectivity_state s) { state_ = s; });
    }
}

// Sends the app version as the name and empty strings for absent values, whereas the channel test
// sends "test" and the text "null".
QCoro::Task<hello::HelloResponse> GrpcClient::sayHello() {
    return unary<hello::HelloResponse, hello::HelloService, hello::HelloRequest>(
        "HelloResponse",
        [] {
            hello::HelloRequest r;
            r.set_name(text(Settings::global().appVersion()));
            r.set_deviceid(text(Settings::global().deviceId()));
            r.set_ip(text(Settings::global().clientIp()));
            return r;
        },
        [](auto* a, auto* c, auto* q, auto* p, auto d) { a->SayHello(c, q, p, std::move(d)); },
        CallPolicy{.attempts = 1});
}

QCoro::Task<stt::SttResponse> GrpcClient::sttList() {
    return unary<stt::SttResponse, stt::SttService, stt::SttRequest>(
        "SttResponse", [] { return identity<stt::SttRequest>(); },
        [](auto* a, auto* c, auto* q, auto* p, auto d) { a->SttList(c, q, p, std::move(d)); },
        CallPolicy{.attempts = 5});
}

// Like the other call methods, this is no coroutine: it returns unary's task, and its parameters
// end with that return, possibly before the call does. Request builders therefore have to capture
// by value; a reference would dangle.
QCoro::Task<language::LanguageList> GrpcClient::languageList(int translate) {
    return unary<language::LanguageList, language::LanguageService, language::LanguageRequest>(
        "LanguageList",
        [translate] {
            auto r = identity<language::LanguageRequest>();
            r.set_translate(translate);
            return r;
        },
        [](auto* a, auto* c, auto* q, auto* p, auto d) { a->list(c, q, p, std::move(d)); },
        CallPolicy{.attempts = 3, .notify = true});
}

QCoro::Task<translation::EngineListResponse> GrpcClient::engineList() {
    return unary<translation::EngineListResponse, translation::TranslationService,
                 translation::EngineListRequest>(
        "EngineListResponse", [] { return identity<translation::EngineListRequest>(); },
        [](auto* a, auto* c, auto* q, auto* p, auto d) { a->EngineList(c, q, p, std::move(d)); },
        CallPolicy{.attempts = 3, .notify = true});
}

QCoro::Task<translation::TranslationResponse>
GrpcClient::otherTranslation(QString sourceText, QString engine, int end, QString fromLang, QString toLang) {
    return unary<translation::TranslationResponse, translation::TranslationService,
                 translation::TranslationRequest>(
        "TranslationResponse",
        [=] {
            auto r = identity<translation::TranslationRequest>();
            r.set_sourcetext(sourceText.toStdString());
            r.set_engine(engine.toStdString());
            r.set_end(end);
            r.set_fromlang(fromLang.toStdString());
            r.set_tolang(toLang.toStdString());
            return r;
        },
        [](auto* a, auto* c, auto* q, auto* p, auto d) {
            // The service words the reason it could not translate (shown as a toast) in this
            // language: the language of every text of our interface.
            c->AddMetadata("accept-language", "zh-CN");
            a->To(c, q, p, std::move(d));
        },
        CallPolicy{.attempts = 1});
}

// Registers with the stored identifier on top of the usual device identity; scanLoginQrGen puts a
// random one in the same field.
QCoro::Task<device::DeviceResponse> GrpcClient::reg() {
    return unary<device::DeviceResponse, device::DeviceService, device::DeviceRequest>(
        "DeviceResponse",
        [] {
            auto r = deviceIdentity();
            r.set_identifier(text(Settings::global().identifier()));
            return r;
        },
        [](auto* a, auto* c, auto* q, auto* p, auto d) { a->reg(c, q, p, std::move(d)); },
        CallPolicy{.attempts = 3, .recordDevice = true});
}

QCoro::Task<device::LoginResponse> GrpcClient::isLogin() {
    return unary<device::LoginResponse, device::DeviceService, device::DeviceRequest>(
        "LoginResponse",
        [] {
            auto r = deviceIdentity();
            r.set_devicename(text(Settings::global().deviceName()));
            return r;
        },
        [](auto* a, auto* c, auto* q, auto* p, auto d) { a->isLogin(c, q, p, std::move(d)); },
        CallPolicy{.attempts = 1, .notify = true});
}

QCoro::Task<device::LoginResponse> GrpcClient::scanLoginQrGen() {
    return unary<device::LoginResponse, device::DeviceService, device::DeviceRequest>(
        "LoginResponse",
        [] {
            device::DeviceRequest r = deviceIdentity();
            // Removes the id that deviceIdentity has just filled in, so this request is told apart
            // by its random identifier alone, next to the local id and device name.
            r.clear_deviceid();
            r.set_devicename(text(Settings::global().deviceName()));
            // Drawn inside the builder, so each run of it yields a new identifier; one that must
            // stay the same across runs would have to be drawn outside and captured.
            r.set_identifier(RandomUtil::nextString().toStdString());
            return r;
        },
        [](auto* a, auto* c, auto* q, auto* p, auto d) { a->scanLoginQrGen(c, q, p, std::move(d)); },
        CallPolicy{.attempts = 3, .notify = true});
}

QCoro::Task<device::DeviceResponse> GrpcClient::appleAndWechatLogin(QString identifier) {
    return unary<device::DeviceResponse, device::DeviceService, device::AppleLoginRequest>(
        "DeviceResponse",
        [identifier] {
            // This call has its own request type, so deviceIdentity cannot be used and the local
            // id is added by hand.
            auto r = identity<device::AppleLoginRequest>();
            r.set_localid(text(Settings::global().localId()));
            r.set_devicename(text(Settings::global().deviceName()));
            r.set_identifier(identifier.toStdString());
            return r;
        },
        [](auto* a, auto* c, auto* q, auto* p, auto d) { a->appleLogin(c, q, p, std::move(d)); },
        CallPolicy{.attempts = 3, .notify = true, .recordDevice = true});
}

QCoro::Task<device::EmptyResponse> GrpcClient::logout(std::optional<QString> localId) {
    return unary<device::EmptyResponse, device::DeviceService, device::DeviceRequest>(
        "EmptyResponse",
        [localId] {
            auto r = deviceIdentity();
            // A given id replaces the one from Settings, which allows logging out a different
            // local id; without an argument the current one stays.
            if (localId) r.set_localid(localId->toStdString());
            return r;
        },
        [](auto* a, auto* c, auto* q, auto* p, auto d) { a->logout(c, q, p, std::move(d)); },
        CallPolicy{.attempts = 3, .notify = true});
}

QCoro::Task<device::OnlineResponse> GrpcClient::onlineDevices() {
    return unary<device::OnlineResponse, device::DeviceService, device::DeviceRequest>(
        "OnlineResponse", [] { return deviceIdentity(); },
        [](auto* a, auto* c, auto* q, auto* p, auto d) { a->onlineDevices(c, q, p, std::move(d)); },
        CallPolicy{.attempts = 3, .notify = true});
}

QCoro::Task<device::EmptyResponse> GrpcClient::timer(int translate) {
    return unary<device::EmptyResponse, device::DeviceService, device::DeviceRequest>(
        "EmptyResponse",
        [translate] {
            auto r = deviceIdentity();
            r.set_identifier(text(Settings::global().identifier()));
            r.set_translate(translate);
            return r;
        },
        [](auto* a, auto* c, auto* q, auto* p, auto d) { a->timer(c, q, p, std::move(d)); },
        CallPolicy{.attempts = 3});
}

QCoro::Task<device::UpdateResponse> GrpcClient::checkUpdate() {
    return unary<device::UpdateResponse, device::DeviceService, device::DeviceRequest>(
        "UpdateResponse", [] { return deviceIdentity(); },
        [](auto* a, auto* c, auto* q, auto* p, auto d) { a->checkUpdate(c, q, p, std::move(d)); },
        CallPolicy{.attempts = 3});
}

QCoro::Task<ocr::OcrResponse> GrpcClient::image2Text(QByteArray imageBuffer, QString desc) {
    return unary<ocr::OcrResponse, ocr::OcrService, ocr::OcrRequest>(
        "OcrResponse",
        [imageBuffer, desc] {
            auto r = identity<ocr::OcrRequest>();
            r.set_imagebuffer(imageBuffer.toStdString());
            r.set_desc(desc.toStdString());
            return r;
        },
        [](auto* a, auto* c, auto* q, auto* p, auto d) { a->img2Text(c, q, p, std::move(d)); },
        CallPolicy{.attempts = 3});
}

namespace {

// The consumer's end of a stream. The reactor appends messages to the shared queue by way of the
// event loop and next() takes them off. This object holds only the shared state, never the
// reactor, because the reactor deletes itself in OnDone.
template <typename Resp> class ReactorStream final : public ServerStream<Resp> {
  public:
    using Shared = typename detail::ReadReactor<Resp>::Shared;
    explicit ReactorStream(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    // A consumer that stops early ends the call this way; otherwise the server could keep sending
    // into a queue that nobody reads.
    ~ReactorStream() override { cancel(); }

    // Only one next() may be pending at a time, since the shared state has room for a single
    // waiter. The time limit starts anew with each call, so it bounds the gap between messages and
    // not the length of the whole stream.
    QCoro::Task<std::optional<Resp>> next() override {
        // This copy keeps the state alive if the stream object is destroyed while the coroutine is
        // suspended.
        auto s = shared_;
        co_await withTimeout<void>(waitForData(s), GrpcClient::streamTimeoutMs,
                                   QStringLiteral("Stream timed out"));
        // Queued messages go out before the final status is looked at: if three arrive and the
        // stream then fails, three calls return a message and the fourth throws.
        if (!s->queue.empty()) {
            Resp r = std::move(s->queue.front());
            s->queue.pop_front();
            co_return r;
        }
        // With an empty queue, finished must hold a value, because the wait ends normally only for
        // a message or the final status. The dereference depends on that.
        if (!s->finished->ok())
            throw GrpcStatusError(int(s->finished->error_code()),
                                  QString::fromStdString(s->finished->error_message()));
        co_return std::nullopt;
    }
    void cancel() override {
        if (!shared_->finished) shared_->context.TryCancel();
    }

  private:
    struct DataAwaiter {
        std::shared_ptr<Shared> s;
        // Messages that arrived between two calls found no waiter to wake. Suspending despite them
        // would last until the next event or the time-out.
        bool await_ready() const noexcept { return !s->queue.empty() || s->finished; }
        void await_suspend(std::coroutine_handle<> h) { s->waiter = h; }
        void await_resume() const noexcept {}
    };
    static QCoro::Task<void> waitForData(std::shared_ptr<Shared> s) {
        DataAwaiter awaiter{s}; // named: see the note on awaiters in async.h
        co_await awaiter;
    }
    std::shared_ptr<Shared> shared_;
};

} // namespace

// Starts one server-streaming call and returns its reading end without waiting for a message.
// There is no retry here: failures after the start surface through next().
template <typename Resp, typename Stub, typename Invoke>
QCoro::Task<std::unique_ptr<ServerStream<Resp>>> GrpcClient::serverStream(note::NoteFileRequest request,
                                                                          Invoke invoke) {
    // Age is checked first, since an old channel may still report a healthy state and would pass
    // the next test.
    if (channelAged()) co_await renewAgedChannel();
    if (!channel_ || !state_ || state_ == GRPC_CHANNEL_SHUTDOWN) co_await _createChannel();
    if (!channel_) throw AppError(QStringLiteral("Error: no gRPC channel"));
    using Shared = typename detail::ReadReactor<Resp>::Shared;
    auto shared = std::make_shared<Shared>();
    std::shared_ptr<typename Stub::Stub> stub = Stub::NewStub(channel_);
    auto req = std::make_shared<note::NoteFileRequest>(std::move(request));
    // gRPC uses the stub and reads the request through a raw pointer after this coroutine has
    // returned. Both are tied to the shared state, which the reactor holds until OnDone.
    shared->keepAlive = std::make_shared<std::pair<decltype(stub), decltype(req)>>(stub, req);
    // The callback holds a weak reference, so it does not prolong the life of a finished call and
    // does nothing once the state is gone.
    GrpcRuntime::trackCall(channel_.get(), shared, [w = std::weak_ptr<Shared>(shared)] {
        if (auto s = w.lock()) s->context.TryCancel();
    });
    // Owned by nobody here: it frees itself in OnDone, so it must not be put in a smart pointer or
    // touched after begin().
    auto* reactor = new detail::ReadReactor<Resp>(shared);
    // Binds the reactor to the call and has to come before begin(), whose StartRead and StartCall
    // need that binding.
    invoke(stub->async(), &shared->context, req.get(), reactor);
    reactor->begin();
    co_return std::make_unique<ReactorStream<Resp>>(shared);
}

QCoro::Task<std::unique_ptr<ServerStream<note::NoteFileResponse>>>
GrpcClient::downloadFile(QString noteBody) {
    // Built right away, with Settings as they are at this moment, and then copied into the
    // serverStream coroutine, so the local may end with this function.
    auto r = identity<note::NoteFileRequest>();
    r.set_notebody(noteBody.toStdString());
    return serverStream<note::NoteFileResponse, note::NoteService>(
        r, [](auto* a, auto* c, auto* q, auto* reactor) { a->DownloadFile(c, q, reactor); });
}

QCoro::Task<std::unique_ptr<ServerStream<note::AiSummaryResponse>>>
GrpcClient::aiSummary(QString noteBody, QString toLang, int type) {
    auto r = identity<note::NoteFileRequest>();
    r.set_notebody(noteBody.toStdString());
    r.set_tolang(toLang.toStdString());
    r.set_type(type);
    // Only the response and service types are named; the callable's type is deduced, and its auto
    // parameters take whatever the generated stub supplies.
    return serverStream<note::AiSummaryResponse, note::NoteService>(
        r, [](auto* a, auto* c, auto* q, auto* reactor) { a->AiSummary(c, q, reactor); });
}

} // namespace lingora
