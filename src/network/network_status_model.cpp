/*
 * Turns the session's latency and connection state into the chip's text, icon and colour. start()
 * shows a first status; after that setLatency() and setConnected() go through inputChanged(),
 * which may launch an HTTP probe and then calls tryUpdateDisplayStatus(). Normal statuses appear
 * at once, while warnings wait on pendingTimer_. The probe's result comes back through the same
 * update path, so a high latency can turn into a local-network warning. Timer and probe callbacks
 * hold a weak reference to alive_ and do nothing once the model is gone.
 */
#include "network_status_model.h"

#include "async.h"
#include "config.h"
#include "logging.h"
#include "runtime.h"
#include "services.h"

namespace lingora {

namespace {

const QColor waiting = QColor::fromRgbF(0, 0, 0, 0.26);

NetworkStatusModel::Display normal(QString text, QString icon, QColor color) {
    return {NetworkStatusModel::Status::normal, std::move(text), std::move(icon), color};
}

NetworkStatusModel::Display checkNetwork(QString text, QString icon) {
    return {NetworkStatusModel::Status::checkNetwork, std::move(text), std::move(icon), QColor(Qt::white)};
}

QString ms(int latency) {
    return QString::number(latency) + QStringLiteral("ms");
}

// Times the whole request with a body of 405 bytes; a failed request and a status other than 200
// both give -1.
QCoro::Task<int> probeOnce(QUrl url) {
    const Stopwatch watch;
    const QByteArray body = "data=" + QByteArray(400, 'x');
    auto post = settle(Runtime::http().post(url, body, QByteArrayLiteral("application/x-www-form-urlencoded"),
                                            NetworkStatusModel::probeTimeoutMs));
    const auto out = co_await post;
    if (out.error) {
        qCInfo(lcNetwork).noquote() << QStringLiteral("测速异常: ") + out.errorText();
        co_return -1;
    }
    if (out.value->status != 200) {
        qCInfo(lcNetwork).noquote() << QStringLiteral("测速服务器异常: %1").arg(out.value->status);
        co_return -1;
    }
    co_return int(watch.elapsedMs());
}

} // namespace

NetworkStatusModel::NetworkStatusModel(QObject* parent)
    : QObject(parent), probeUrl_(config::networkProbeUrl()) {}

NetworkStatusModel::~NetworkStatusModel() {
    *alive_ = false;
}

void NetworkStatusModel::start() {
    if (started_) return;
    started_ = true;
    show(currentStatus());
    std::weak_ptr<bool> alive = alive_;
    warmUpTimer_.startOnce(warmUpMs, [this, alive] {
        if (alive.expired()) return;
        warmingUp_ = false;
        tryUpdateDisplayStatus();
    });
}

void NetworkStatusModel::setLatency(int latency) {
    if (latency != latency_) {
        latency_ = latency;
        emit latencyChanged();
    }
    inputChanged();
}

void NetworkStatusModel::setConnected(bool connected) {
    if (connected != connected_) {
        connected_ = connected;
        emit connectedChanged();
    }
    inputChanged();
}

NetworkStatusModel::Display NetworkStatusModel::currentStatus() const {
    // A measured latency below 1000 wins over warm-up and a lost connection. Upper bounds are
    // exclusive: 259 gives wifi4, 260 gives wifi3.
    if (latency_ != -1 && latency_ < 1000) {
        if (latency_ < 150) return normal(ms(latency_), QStringLiteral("wifi4"), QColor(0xFF00C853));
        if (latency_ < 260) return normal(ms(latency_), QStringLiteral("wifi4"), QColor(0xFF8BC34A));
        if (latency_ < 400) return normal(ms(latency_), QStringLiteral("wifi3"), QColor(0xFFFFAB00));
        return normal(ms(latency_), QStringLiteral("wifi2"), QColor(0xFFFF3D00));
    }
    if (warmingUp_) return normal(connecting, QStringLiteral("hourglass"), waiting);
    // The extra dot makes the text differ from connecting, so showsRing() is false for this
    // status.
    if (!connected_) return normal(connecting + QStringLiteral("."), QStringLiteral("hourglass"), waiting);
    if (latency_ != -1 && latency_ != 9999) {
        // localLatency_ is 0 until a probe finishes, so latency 1500 first shows as 1500ms; a
        // probe result of -1 or 1200 then turns it into a warning.
        if (localLatency_ == -1) return checkNetwork(QStringLiteral("检查网络"), QStringLiteral("wifiOff"));
        if (localLatency_ > 1000)
            return checkNetwork(QStringLiteral("网络拥堵"), QStringLiteral("tetheringError"));
        // The local network answers quickly: the server is what is slow.
        qCDebug(lcNetwork).noquote()
            << QStringLiteral("appLatency %1ms  _localNetworkLatency-> %2").arg(latency_).arg(localLatency_);
        return normal(ms(latency_), QStringLiteral("wifi2"), QColor(0xFFFF3D00));
    }
    return normal(connecting, QStringLiteral("hourglass"), waiting);
}

void NetworkStatusModel::inputChanged() {
    if (!started_) return;
    if (latency_ != -1 && (latency_ > 999 || !connected_) && !checking_) smartTriggerCheck();
    tryUpdateDisplayStatus();
}

void NetworkStatusModel::tryUpdateDisplayStatus() {
    const Display next = currentStatus();
    // A pending timer may keep running here; its callback recomputes the status, so a dip that has
    // passed shows no warning.
    if (next.status == shown_.status && next.text == shown_.text) return;
    if (next.status == Status::normal) {
        pendingTimer_.cancel();
        if (warmingUp_) {
            warmingUp_ = false;
            warmUpTimer_.cancel();
        }
        show(next);
        return;
    }
    // A running timer is left alone: restarting it on each input would let frequent updates keep
    // postponing the warning.
    if (warmingUp_ || pendingTimer_.isActive()) return;
    std::weak_ptr<bool> alive = alive_;
    pendingTimer_.startOnce(warning() ? nextWarningDelayMs : warningDelayMs, [this, alive] {
        if (alive.expired()) return;
        const Display now = currentStatus();
        if (!warmingUp_) show(now);
    });
}

void NetworkStatusModel::show(const Display& display) {
    // Taken before shown_ changes, because showsRing() depends on its text and status.
    const bool wasRing = showsRing();
    if (!(display == shown_)) {
        shown_ = display;
        emit displayChanged();
    }
    if (showsRing() != wasRing) emit ringChanged();
}

void NetworkStatusModel::smartTriggerCheck() {
    // lastCheckMs_ is set when a probe finishes, so the 5 s run from its end, failed or not.
    if (!lastCheckMs_ || Runtime::clock().monotonicMs() - *lastCheckMs_ > probeIntervalMs)
        checkLocalNetworkQuality();
}

void NetworkStatusModel::checkLocalNetworkQuality() {
    if (checking_) return;
    checking_ = true;
    emit ringChanged();
    std::weak_ptr<bool> alive = alive_;
    auto finish = [this, alive](int result) {
        if (alive.expired()) return;
        qCInfo(lcNetwork).noquote() << QStringLiteral("_localNetworkLatency HTTP -> %1 ms").arg(result);
        localLatency_ = result;
        lastCheckMs_ = Runtime::clock().monotonicMs();
        checking_ = false;
        emit ringChanged();
        tryUpdateDisplayStatus();
    };
    // The lambda captures nothing: url and done are parameters, copied into the coroutine frame,
    // whereas captures would die with the temporary lambda while the probe is still suspended.
    spawn([](QUrl url, std::function<void(int)> done) -> QCoro::Task<void> {
        auto probe = probeOnce(url);
        const int result = co_await probe;
        done(result);
    }(probeUrl_, finish));
}

} // namespace lingora
