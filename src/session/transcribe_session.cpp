/*
 * Builds one session controller from the variant and note id that the screen has set. The
 * properties must be set before start(), which picks the controller class, announces the object
 * and then spawns its start-up.
 */
#include "transcribe_session.h"

#include "async.h"
#include "image_screen_transcribe_controller.h"
#include "record_screen_transcribe_controller.h"
#include "session_hold.h"
#include "transcribe_controller.h"

namespace lingora {

TranscribeSession::TranscribeSession(QObject* parent) : QObject(parent) {}

// The controller is moved into the closing task because that task may outlive this object.
TranscribeSession::~TranscribeSession() {
    if (controller_) spawn(session_hold::closeAndDrop(std::move(controller_)));
}

void TranscribeSession::setNoteId(const QString& id) {
    if (id == noteId_) return;
    noteId_ = id;
    emit noteIdChanged();
}

void TranscribeSession::setVariant(const QString& v) {
    // Once a controller exists a new variant is silently ignored, since the class has already been
    // chosen.
    if (v == variant_ || controller_) return;
    variant_ = v;
    emit variantChanged();
}

void TranscribeSession::start() {
    if (controller_) return;
    if (variant_ == QStringLiteral("image"))
        controller_ = std::make_unique<ImageScreenTranscribeController>();
    else if (variant_ == QStringLiteral("record"))
        controller_ = std::make_unique<RecordScreenTranscribeController>();
    else
        controller_ = std::make_unique<TranscribeController>(
            noteId_.isEmpty() ? std::nullopt : std::optional<QString>(noteId_));
    // Announced before start-up is spawned, so bindings already hold the controller when it
    // begins.
    emit controllerChanged();
    spawn(session_hold::startUp(controller_.get(), alive_));
}

} // namespace lingora
