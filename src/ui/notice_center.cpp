/*
 * Holds one toast and one loading notice, each with its own timer, and emits changed() for the
 * overlay to redraw. The connection wait is a loading notice with extra state in a shared Wait
 * object; starting another loading notice or removing all notices ends it through endLoading().
 * The callbacks handed out hold weak references, so they do nothing once their wait has closed.
 */
#include "notice_center.h"

#include "logging.h"
#include "runtime.h"

#include <QJSEngine>
#include <QPointer>

namespace lingora {

NoticeCenter& NoticeCenter::installed() {
    if (auto* center = dynamic_cast<NoticeCenter*>(&Runtime::notices())) return *center;
    auto center = std::unique_ptr<NoticeCenter>(new NoticeCenter());
    auto* raw = center.get();
    Runtime::setNotices(std::move(center));
    return *raw;
}

NoticeCenter* NoticeCenter::create(QQmlEngine*, QJSEngine*) {
    auto* center = &installed();
    QJSEngine::setObjectOwnership(center, QJSEngine::CppOwnership);
    return center;
}

void NoticeCenter::showToast(const QString& text, qint64 durationMs) {
    qCInfo(lcApp).noquote() << "toast:" << text;
    toastText_ = text;
    toastTimer_.startOnce(durationMs, [this] {
        toastText_.clear();
        emit changed();
    });
    emit changed();
}

void NoticeCenter::showLoading(const QString& text, qint64 durationMs) {
    endLoading();
    loadingVisible_ = true;
    loadingText_ = text;
    loadingTimer_.startOnce(durationMs, [this] {
        endLoading();
        emit changed();
    });
    emit changed();
}

void NoticeCenter::removeAll() {
    toastTimer_.cancel();
    toastText_.clear();
    endLoading();
    emit changed();
}

// Emits nothing itself; the callers emit changed() once their own updates are done.
void NoticeCenter::endLoading() {
    loadingTimer_.cancel();
    loadingVisible_ = false;
    loadingText_.clear();
    // A connection-wait notice ended from elsewhere stops its timers too.
    if (auto wait = std::exchange(wait_, nullptr)) {
        wait->closed = true;
        wait->linkTimer.cancel();
        wait->timeoutTimer.cancel();
    }
}

void NoticeCenter::closeWait(const std::shared_ptr<Wait>& wait) {
    // A wait ended by endLoading() is already marked closed, so a late close call leaves a newer
    // notice alone.
    if (wait->closed) return;
    wait->closed = true;
    wait->linkTimer.cancel();
    wait->timeoutTimer.cancel();
    if (wait_ == wait) {
        wait_ = nullptr;
        endLoading();
        emit changed();
    }
}

void NoticeCenter::showSmartVoiceCheckLoading(
    std::function<void(std::function<void()>)> receiveClose, std::function<void()> onSwitchLine,
    std::function<void()> onTimeout, std::function<void(std::function<void(QString)>)> receiveStatusSetter) {
    endLoading();
    auto wait = std::make_shared<Wait>();
    wait->onSwitchLine = std::move(onSwitchLine);
    wait->onTimeout = std::move(onTimeout);
    wait_ = wait;
    loadingVisible_ = true;
    loadingText_ = QStringLiteral("正在连接语音服务（请不要使用任何加速器或代理）...");
    // The Wait owns these timers, so a shared_ptr in their callbacks could form a cycle that keeps
    // it alive.
    std::weak_ptr<Wait> weak = wait;
    wait->linkTimer.startOnce(switchLinkDelayMs, [this, weak] {
        auto w = weak.lock();
        if (!w || w->closed) return;
        w->linkShown = true;
        emit changed();
    });
    wait->timeoutTimer.startOnce(connectionTimeoutMs, [this, weak] {
        auto w = weak.lock();
        if (!w || w->closed) return;
        auto onTimeout = w->onTimeout;
        // Closed first, so that a notice opened by onTimeout is not taken down again by this
        // close.
        closeWait(w);
        if (onTimeout) onTimeout();
    });
    emit changed();
    // The caller may keep the two functions longer than this object lives, hence the QPointer next
    // to the weak reference.
    QPointer<NoticeCenter> self(this);
    if (receiveClose)
        receiveClose([self, weak] {
            auto w = weak.lock();
            if (self && w) self->closeWait(w);
        });
    if (receiveStatusSetter)
        receiveStatusSetter([self, weak](QString text) {
            auto w = weak.lock();
            if (!self || !w || w->closed || self->wait_ != w) return;
            self->loadingText_ = text;
            emit self->changed();
        });
}

void NoticeCenter::switchLineTapped() {
    if (wait_ && wait_->onSwitchLine) {
        // A copy, because the handler may close the wait and so destroy the stored function while
        // it is running.
        auto fn = wait_->onSwitchLine;
        fn();
    }
}

} // namespace lingora
