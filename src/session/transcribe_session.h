// The transcription screen's hold on its controller: made when the screen is created, started
// once the screen is shown, and closed (asynchronously, on the event loop) when the screen goes.
#pragma once

#include "transcribe_controller.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace lingora {

class TranscribeSession : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString noteId READ noteId WRITE setNoteId NOTIFY noteIdChanged)
    Q_PROPERTY(lingora::TranscribeController* controller READ controller NOTIFY controllerChanged)

  public:
    explicit TranscribeSession(QObject* parent = nullptr);
    ~TranscribeSession() override;

    QString noteId() const { return noteId_; }
    void setNoteId(const QString& id);
    TranscribeController* controller() const { return controller_.get(); }

    // Creates the controller (once) and runs its start-up; the screen calls it when it is shown.
    Q_INVOKABLE void start();

  signals:
    void noteIdChanged();
    void controllerChanged();

  private:
    QString noteId_;
    std::unique_ptr<TranscribeController> controller_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace lingora
