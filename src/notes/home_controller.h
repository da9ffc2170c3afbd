// The home page: the saved notes with their operations, and the start of a live transcription.
#pragma once

#include "clock.h"
#include "event_bus.h"
#include "note.h"
#include "note_list_model.h"

#include "device.pb.h"
#include "translation.pb.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <set>

namespace lingora {

struct AppGlobal;
class Analytics;
class MicrophonePermission;
class Notices;

// What the home page talks to; production() is the real product, tests put fakes in.
struct HomeEnvironment {
    // The reload debounce and the update check's delay.
    Clock* clock = nullptr;
    // Where NoteCRUDEvent arrives.
    EventBus* bus = nullptr;
    Notices* notices = nullptr;
    Analytics* analytics = nullptr;
    MicrophonePermission* microphone = nullptr;
    // Who is signed in and the device record.
    std::function<const AppGlobal&()> global;
    // The source the next session records: system audio (true) or the microphone.
    std::function<void(bool systemAudio)> chooseSource;
    // Registers this device on its first start and keeps the record; throws what the call throws.
    std::function<QCoro::Task<void>()> registerDevice;
    // The stored translation engine; may throw AppError when the stored value is unreadable.
    std::function<std::optional<translation::Engine>()> storedEngine;
    // The notes, newest first; may throw.
    std::function<QCoro::Task<QList<Note>>()> listNotes;
    // Why notes cannot be saved; empty when they can.
    std::function<QString()> readOnlyReason;
    // The login sheet: the device record of a completed login, nothing when the user gave up.
    std::function<QCoro::Task<std::optional<device::DeviceResponse>>()> signIn;
    std::function<QCoro::Task<QVariant>(QString kind, QVariantMap properties)> openDialog;
    std::function<void(QString route, QVariantMap params)> navigate;
    // Whether sessions record from a file (then no input device or permission is needed).
    std::function<bool()> recordsFromFile;
    std::function<QCoro::Task<void>()> checkForUpdate;
    // The operation menu's rename and delete flows.
    std::function<QCoro::Task<void>(Note)> renameNote;
    std::function<QCoro::Task<void>(Note)> deleteNote;

    static HomeEnvironment production();
};

class HomeController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(lingora::NoteListModel* notes READ notes CONSTANT)
    Q_PROPERTY(bool starting READ starting NOTIFY startingChanged)
    // Why notes can be read but not saved (a read-only folder, a full disk); empty when they can.
    Q_PROPERTY(QString storageNotice READ storageNotice NOTIFY storageNoticeChanged)

  public:
    static constexpr qint64 reloadDelayMs = 200;
    static constexpr qint64 updateCheckDelayMs = 1000;
    // The operation menu closes first; its dialogs open this much later.
    static constexpr qint64 dialogDelayMs = 200;
    static constexpr qint64 firstStartLoadingMs = 5000;

    // The screen's constructor: the product's environment.
    explicit HomeController(QObject* parent = nullptr);
    explicit HomeController(HomeEnvironment env, QObject* parent = nullptr);
    ~HomeController() override;

    void classBegin() override {}
    void componentComplete() override { start(); }
    // Loads the notes, follows NoteCRUDEvent and schedules the update check (once).
    void start();

    NoteListModel* notes() const { return model_; }
    // True while a start of a transcription runs its checks.
    bool starting() const { return starting_; }
    const QString& storageNotice() const { return storageNotice_; }

    // The start buttons: microphone (false) or system audio (true).
    Q_INVOKABLE void startTr(bool recordSystemAudio = false);
    Q_INVOKABLE void openNote(qint64 id);
    Q_INVOKABLE void continueNote(qint64 id);
    // The operation menu of a note ("more" button).
    Q_INVOKABLE void showMenu(qint64 id);
    Q_INVOKABLE void rename(qint64 id);
    Q_INVOKABLE void confirmDelete(qint64 id);
    // The empty view: sign in first when needed, then point at the start buttons.
    Q_INVOKABLE void emptyTapped();

    // Reloads the list; a failing query keeps the list shown.
    QCoro::Task<void> reload();

  signals:
    void startingChanged();
    void storageNoticeChanged();

  private:
    using Env = std::shared_ptr<const HomeEnvironment>;
    // The flows may outlive the page (a dialog still open when it closes): they hold the
    // environment themselves.
    QCoro::Task<void> runStart(bool recordSystemAudio);
    static QCoro::Task<void> runMenu(Env env, Note note);
    static QCoro::Task<void> showEmptyHint(Env env);
    void scheduleReload();
    void setStarting(bool starting);

    Env env_;
    NoteListModel* model_;
    Subscription noteChanges_;
    Timer updateCheck_;
    std::set<Clock::TimerId> pendingReloads_;
    quint64 reloadsIssued_ = 0;
    quint64 reloadApplied_ = 0;
    bool started_ = false;
    bool starting_ = false;
    QString storageNotice_;
};

namespace HomeActions {
// The rename dialog; on "保存" stores the typed text as the title (not awaited) and publishes
// NoteCRUDEvent.
QCoro::Task<void> renameNote(Note note);
// The delete confirmation; on "确认删除" deletes the row, then the raw recording, and publishes
// NoteCRUDEvent.
QCoro::Task<void> deleteWithConfirmation(Note note);
// Removes a note's raw recording from the recordings folder; false when there was nothing to remove
// or it could not be removed.
bool removeRecording(const QString& audio);
} // namespace HomeActions

} // namespace lingora
