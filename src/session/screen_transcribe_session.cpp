#include "screen_transcribe_session.h"

#include "async.h"
#include "image_screen_transcribe_controller.h"
#include "logging.h"
#include "record_screen_transcribe_controller.h"

namespace lingora {

namespace {

QCoro::Task<void> startUp(ScreenSessionController* c, std::weak_ptr<bool> alive) {
    auto init = settle(c->onInit());
    const auto out = co_await init;
    if (alive.expired()) co_return;
    if (out.error) {
        qCWarning(lcSession).noquote() << "Session start-up failed:" << out.errorText();
        co_return;
    }
    c->onReady();
}

QCoro::Task<void> closeAndDrop(std::unique_ptr<ScreenSessionController> c) {
    auto close = settle(c->onClose());
    co_await close;
    c.release()->deleteLater();
}

} // namespace

ScreenTranscribeSession::ScreenTranscribeSession(QObject* parent) : QObject(parent) {}

ScreenTranscribeSession::~ScreenTranscribeSession() {
    if (controller_) spawn(closeAndDrop(std::move(controller_)));
}

void ScreenTranscribeSession::setVariant(const QString& v) {
    if (v == variant_ || controller_) return;
    variant_ = v;
    emit variantChanged();
}

void ScreenTranscribeSession::start() {
    if (controller_) return;
    if (variant_ == QStringLiteral("image"))
        controller_ = std::make_unique<ImageScreenTranscribeController>();
    else
        controller_ = std::make_unique<RecordScreenTranscribeController>();
    emit controllerChanged();
    spawn(startUp(controller_.get(), alive_));
}

} // namespace lingora
