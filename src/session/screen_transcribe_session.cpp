#include "screen_transcribe_session.h"

#include "async.h"
#include "image_screen_transcribe_controller.h"
#include "logging.h"
#include "record_screen_transcribe_controller.h"
#include "session_hold.h"

namespace lingora {

ScreenTranscribeSession::ScreenTranscribeSession(QObject* parent) : QObject(parent) {}

ScreenTranscribeSession::~ScreenTranscribeSession() {
    if (controller_) spawn(session_hold::closeAndDrop(std::move(controller_)));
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
    spawn(session_hold::startUp(controller_.get(), alive_));
}

} // namespace lingora
