// A session screen's hold on its controller: made when the screen is created, started once the
// screen is shown, and closed (asynchronously, on the event loop) when the screen goes. The
// microphone screen declares it as TranscribeSession (with the note to continue), the
// screen-capture screens as ScreenTranscribeSession (with their variant).
#pragma once

#include "session_screen.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace lingora {

class TranscribeSession : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The note to continue (microphone only); blank starts a new note.
    Q_PROPERTY(QString noteId READ noteId WRITE setNoteId NOTIFY noteIdChanged)
    // Which session: blank for the microphone, "record" for the system's sound, "image" for the
    // screen's text. Fixed once the controller is made.
    Q_PROPERTY(QString variant READ variant WRITE setVariant NOTIFY variantChanged)
    Q_PROPERTY(lingora::SessionScreen* controller READ controller NOTIFY controllerChanged)

  public:
    explicit TranscribeSession(QObject* parent = nullptr);
    ~TranscribeSession() override;

    QString noteId() const { return noteId_; }
    void setNoteId(const QString& id);
    QString variant() const { return variant_; }
    void setVariant(const QString& v);
    SessionScreen* controller() const { return controller_.get(); }

    // Creates the controller (once) and runs its start-up; the screen calls it when it is shown.
    Q_INVOKABLE void start();

  signals:
    void noteIdChanged();
    void variantChanged();
    void controllerChanged();

  private:
    QString noteId_;
    QString variant_;
    std::unique_ptr<SessionScreen> controller_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The same holder under the name the screen-capture screens declare, for the system's sound unless
// told otherwise. A subclass rather than a second registered name: a name given through
// QML_FOREIGN comes out as an uncreatable value type in the module's type description. The base is
// named in full so that the type description records it (and with it the holder's properties).
class ScreenTranscribeSession : public lingora::TranscribeSession {
    Q_OBJECT
    QML_ELEMENT

  public:
    explicit ScreenTranscribeSession(QObject* parent = nullptr) : TranscribeSession(parent) {
        setVariant(QStringLiteral("record"));
    }
};

} // namespace lingora
