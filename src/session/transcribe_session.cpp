#include "transcribe_session.h"

#include "async.h"
#include "logging.h"

namespace lingora {

namespace {

QCoro::Task<void> startUp(TranscribeController* c, std::weak_ptr<bool> alive) {
    auto init = settle(c->onInit());
    const auto out = co_await init;
    if (alive.expired()) co_return;
    if (out.error) {
        qCWarning(lcSession).noquote() << "Session start-up failed:" << out.errorText();
        co_return;
    }
    c->onReady();
}

// Closes the controller and drops it afterwards, on the event loop.
QCoro::Task<void> closeAndDrop(std::unique_ptr<TranscribeController> c) {
    auto close = settle(c->onClose());
    co_await close;
    c.release()->deleteLater();
}

} // namespace

TranscribeSession::TranscribeSession(QObject* parent) : QObject(parent) {}

TranscribeSession::~TranscribeSession() {
    if (controller_) spawn(closeAndDrop(std::move(controller_)));
}

void TranscribeSession::setNoteId(const QString& id) {
    if (id == noteId_) return;
    noteId_ = id;
    emit noteIdChanged();
}

void TranscribeSession::start() {
    if (controller_) return;
    controller_ = std::make_unique<TranscribeController>(noteId_.isEmpty() ? std::nullopt
                                                                           : std::optional<QString>(noteId_));
    emit controllerChanged();
    spawn(startUp(controller_.get(), alive_));
}

} // namespace lingora
