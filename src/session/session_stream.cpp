/*
 * Keeps the streaming client for one session and passes state and commands to it. open() makes the
 * client and subscribes to line and network changes, which are acted on one second later through
 * the runtime clock. Latency comes from response stamps or is set to unreachableMs, and both ways
 * emit latencyChanged. The client may be null, so each use tests it first.
 */
#include "session_stream.h"

#include "async.h"
#include "audio_streaming_client.h"
#include "dialogs.h"
#include "events.h"
#include "notice_center.h"
#include "notices.h"
#include "runtime.h"

namespace lingora {

namespace {

// Runs fn after ms on the runtime clock unless the owner has gone.
void later(const std::shared_ptr<bool>& alive, qint64 ms, std::function<void()> fn) {
    std::weak_ptr<bool> weak = alive;
    // The job stays scheduled when the owner goes; the expired reference then turns it into
    // nothing.
    Runtime::clock().schedule(ms, [weak, fn = std::move(fn)] {
        if (weak.lock()) fn();
    });
}

} // namespace

SessionStream::SessionStream(MakeClient makeClient) : makeClient_(std::move(makeClient)) {}

SessionStream::~SessionStream() {
    *alive_ = false;
    // Expires the delayed jobs and notice callbacks, which capture this, before the client is
    // cleaned.
    alive_.reset();
    if (client_) client_->clean();
}

void SessionStream::open() {
    // Without a factory the session runs with no client: connected() is false and the texts are
    // empty.
    client_ = makeClient_ ? makeClient_() : nullptr;
    lineSub_ = Runtime::bus().on<AudioLineChangeEvent>(
        [this](const AudioLineChangeEvent&) { later(alive_, 1000, [this] { reconnect(); }); });
    connectivitySub_ = Runtime::bus().on<ConnectivityChangedEvent>([this](const ConnectivityChangedEvent& e) {
        // Copied out because the event is only a reference and may be gone when the delayed job
        // runs.
        const bool up = e.connected;
        later(alive_, 1000, [this, up] {
            // Only a lost network marks the latency; the client hears of both directions.
            if (!up) markUnreachable();
            if (client_) client_->netWorkChange();
        });
    });
}

bool SessionStream::connected() const {
    return client_ && client_->connected();
}

QString SessionStream::endpoint() const {
    return client_ ? client_->endpoint() : QString();
}

QString SessionStream::transportName() const {
    return client_ ? QString::fromLatin1(transportModeName(client_->mode())) : QString();
}

void SessionStream::measure(const voxilo::TextResponse& r) {
    // A stamp of zero or less counts as absent and leaves the last latency standing.
    if (r.timestamp() <= 0) return;
    // A stamp of 10000 read at 10250 gives 250; a measured value also replaces an earlier
    // unreachableMs.
    latencyMs_ = int(Runtime::clock().nowMs() - r.timestamp());
    emit latencyChanged();
}

void SessionStream::markUnreachable() {
    latencyMs_ = unreachableMs;
    emit latencyChanged();
}

void SessionStream::reconnect() {
    if (client_) client_->scheduleReconnect();
}

void SessionStream::showConnectionWait(QObject* statusSource) {
    // Only NoticeCenter offers the notice with callbacks; any other implementation gets a plain
    // loading message.
    auto* center = dynamic_cast<NoticeCenter*>(&Runtime::notices());
    if (!center) {
        Runtime::notices().showLoading(QStringLiteral("正在连接语音服务（请不要使用任何加速器或代理）..."),
                                       NoticeCenter::connectionTimeoutMs);
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    center->showSmartVoiceCheckLoading(
        [](std::function<void()>) {},
        [statusSource, alive] {
            // The link may be used after the stream has gone. Only the stream's life is tested, so
            // statusSource, a bare pointer, must live at least as long.
            if (alive.expired()) return;
            spawn(Dialogs::instance().open(QStringLiteral("liveNetworkStatus"),
                                           {{QStringLiteral("source"), QVariant::fromValue(statusSource)}}));
        },
        [this, alive] {
            if (!alive.expired()) markUnreachable();
        },
        [](std::function<void(QString)>) {});
}

QCoro::Task<void> SessionStream::close() {
    lineSub_.cancel();
    connectivitySub_.cancel();
    // The local copy keeps the client alive across both waits, even if the stream is destroyed
    // meanwhile; no member is touched after this.
    auto client = client_;
    if (!client) co_return;
    client->clean();
    // settle() holds back a failure, so shutdown() still runs when closing the stream went wrong.
    auto closing = settle(client->closeStream());
    co_await closing;
    auto down = settle(client->shutdown());
    co_await down;
}

} // namespace lingora
