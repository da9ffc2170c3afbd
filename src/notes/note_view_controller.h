// The note viewer ("/note_view"): one saved note with its transcript, its player, editing,
// deletion, exports and the AI summary.
#pragma once

#include "clock.h"
#include "event_bus.h"
#include "note.h"
#include "note_export.h"
#include "playback_controller.h"
#include "text_style.h"
#include "transcript_model.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace lingora {

class AudioPlayer;
class FolderPicker;
class Notices;
class Share;

// What the note viewer talks to; production() is the real product, tests put fakes in.
struct NoteViewEnvironment {
    // Playback's preparation delays and the redraw after a turn.
    Clock* clock = nullptr;
    // Where OrientationEvent arrives and NoteCRUDEvent goes.
    EventBus* bus = nullptr;
    Notices* notices = nullptr;
    Share* share = nullptr;
    FolderPicker* folderPicker = nullptr;
    // The note store: one note with its transcript (nothing when absent), an update, a deletion.
    std::function<QCoro::Task<std::optional<Note>>(qint64 id)> readNote;
    std::function<QCoro::Task<void>(Note)> updateNote;
    std::function<QCoro::Task<void>(std::optional<qint64> id)> removeNote;
    // Removes a note's raw recording; false when there was nothing to remove or it failed.
    std::function<bool(QString audio)> removeRecording;
    // The document form of a note (fetched from the server).
    std::function<QCoro::Task<QByteArray>(Note)> documentBytes;
    std::function<QCoro::Task<QVariant>(QString kind, QVariantMap properties)> openDialog;
    // Leaves the viewer.
    std::function<void()> leave;
    std::function<std::unique_ptr<AudioPlayer>()> makePlayer;

    static NoteViewEnvironment production();
};

class NoteViewController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString noteId READ noteId WRITE setNoteId NOTIFY noteChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY noteChanged)
    Q_PROPERTY(QString title READ title NOTIFY noteChanged)
    Q_PROPERTY(QString dateText READ dateText NOTIFY noteChanged)
    Q_PROPERTY(QString durationText READ durationText NOTIFY noteChanged)
    Q_PROPERTY(lingora::TranscriptModel* sections READ sections CONSTANT)
    Q_PROPERTY(lingora::PlaybackController* player READ player CONSTANT)
    Q_PROPERTY(QString playbackMessage READ playbackMessage NOTIFY playbackMessageChanged)
    Q_PROPERTY(lingora::TextStyle* textStyle READ textStyle CONSTANT)

  public:
    static constexpr qint64 prepareDelayMs = 300;
    static constexpr qint64 prepareNoticeMs = 5000;
    static constexpr qint64 noticeShownMs = 1500;
    static constexpr qint64 exportNoticeMs = 10'000;
    static constexpr qint64 redrawDelayMs = 200;

    // The screen's constructor: the product's environment.
    explicit NoteViewController(QObject* parent = nullptr);
    explicit NoteViewController(NoteViewEnvironment env, QObject* parent = nullptr);
    ~NoteViewController() override;

    void classBegin() override {}
    void componentComplete() override;

    QString noteId() const { return noteId_; }
    void setNoteId(const QString& id);
    bool loaded() const { return note_.has_value(); }
    QString title() const;
    QString dateText() const;
    QString durationText() const;
    TranscriptModel* sections() { return &sections_; }
    PlaybackController* player() { return player_; }
    QString playbackMessage() const { return playbackMessage_; }
    // The transcript's fonts; the font dialog's changes apply at once, its "记住设置" stores them.
    TextStyle* textStyle() { return &textStyle_; }
    const std::optional<Note>& note() const { return note_; }
    QString temporaryWavPath() const { return wavPath_; }

    // Loads the note and prepares playback (tests await it; the screen starts it on completion).
    QCoro::Task<void> open();

    Q_INVOKABLE void editTitle();
    Q_INVOKABLE void editSection(int row, bool original);
    Q_INVOKABLE void confirmDelete();
    Q_INVOKABLE void openAiSummary();
    Q_INVOKABLE void openExportMenu();
    // The menu of the title bar: "ai" or "delete".
    Q_INVOKABLE void menuChosen(const QString& value);

    // The steps behind the dialogs, for the screen's flows and for tests.
    QCoro::Task<void> storeSectionText(int row, bool original, QString text);
    QCoro::Task<void> exportAudio();
    QCoro::Task<void> exportTranscript(NoteExport::Format format);
    QCoro::Task<void> deleteNote();

  signals:
    void noteChanged();
    void playbackMessageChanged();
    // A redraw after the window turned (OrientationEvent).
    void relayout();

  private:
    QCoro::Task<void> preparePlayback();
    QCoro::Task<void> runTitleDialog();
    QCoro::Task<void> runSectionDialog(int row, bool original);
    QCoro::Task<void> runDelete();
    QCoro::Task<void> runExportMenu();
    void setPlaybackMessage(const QString& text);

    // Shared with the flows that may outlive the viewer (an export still running when it closes).
    std::shared_ptr<const NoteViewEnvironment> env_;
    QString noteId_;
    std::optional<Note> note_;
    TranscriptModel sections_;
    PlaybackController* player_;
    QString wavPath_;
    QString playbackMessage_;
    TextStyle textStyle_;
    Subscription orientation_;
    Timer redraw_;
    bool opened_ = false;
};

} // namespace lingora
