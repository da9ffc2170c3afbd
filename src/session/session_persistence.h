// What a session keeps: the note it writes (a new one, or a stored one it continues), saving it
// (on request, and every five recorded minutes when auto-save is on), and the running number of
// the default title "未命名 <n>".
#pragma once

#include "note.h"
#include "section.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace lingora {

struct AppGlobal;

class SessionPersistence : public QObject {
    Q_OBJECT

  public:
    static constexpr int autoSaveEverySeconds = 300;

    // The settings as they are now: the user's auto-save switch.
    using SettingsFn = std::function<const AppGlobal&()>;

    struct Options {
        // Saves every autoSaveEverySeconds recorded seconds (when the user's auto-save switch is on).
        bool autoSave = true;
        // The title number is drawn once when the session starts (drawTitleNumber); with this set,
        // every save of a still untitled note draws a fresh one instead.
        bool freshTitleEachSave = false;
    };

    // What one save writes.
    struct Content {
        QList<Section> sections;
        int duration = 0;
        // The recording's file name; empty when the session keeps no audio.
        QString audio;
        // The recording's length at the moment the save started (handed back with stored()).
        qint64 audioBytes = 0;
    };

    SessionPersistence(SettingsFn settings, Options options);
    explicit SessionPersistence(SettingsFn settings) : SessionPersistence(std::move(settings), Options{}) {}
    ~SessionPersistence() override;

    // The route's note id: a stored note to continue (true when it was loaded). Blank, absent or
    // unknown starts a new note dated now; an unknown id is said.
    QCoro::Task<bool> open(std::optional<QString> routeId);
    // A new note dated now.
    void startNew();
    // untitledIndex := the settings counter "increment" + 1 (stored).
    void drawTitleNumber();

    const Note& note() const { return note_; }
    bool stored() const { return note_.id.has_value(); }
    qint64 untitledIndex() const { return untitledIndex_; }
    QString title() const { return note_.title.value_or(QString()); }
    bool autoSaveDue(int recordedSeconds) const;
    int savesRunning() const { return savesRunning_; }

    // Stores the note (insert, or update once it has an id) and announces it; throws AppError.
    QCoro::Task<void> save(Content content);
    // The periodic save: says so, and says when it failed; the session goes on either way.
    QCoro::Task<void> autoSave(Content content);
    // The final save of the "保存" button: a loading notice, then "已保存"; true when stored (the
    // screen may be left), false after a failure that was said (the user can save again).
    QCoro::Task<bool> saveAndFinish(Content content);
    // Waits until no save is under way (a save decides what the stored note accounts for).
    QCoro::Task<void> waitForSaves();

  signals:
    // After every save: the note's id, and the audio length that save accounted for.
    void saved(qint64 noteId, qint64 audioBytes);

  private:
    SettingsFn settings_;
    Options options_;
    Note note_;
    qint64 untitledIndex_ = 0;
    int savesRunning_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace lingora
