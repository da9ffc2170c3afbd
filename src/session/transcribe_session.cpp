#include "transcribe_session.h"

#include "async.h"
#include "logging.h"
#include "session_hold.h"

namespace lingora {

TranscribeSession::TranscribeSession(QObject* parent) : QObject(parent) {}

TranscribeSession::~TranscribeSession() {
    if (controller_) spawn(session_hold::closeAndDrop(std::move(controller_)));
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
    spawn(session_hold::startUp(controller_.get(), alive_));
}

} // namespace lingora
