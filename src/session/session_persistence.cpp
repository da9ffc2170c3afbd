/*
 * Holds the session's note in memory and writes it through NoteProvider. open() or startNew()
 * settles which note that is; save() then copies the content into it, stores it and takes over the
 * id it gets. autoSave() and saveAndFinish() wrap save() and turn its errors into messages. Each
 * coroutine takes a weak reference to alive_ first and tests it after a wait, before it touches a
 * member again.
 */
#include "session_persistence.h"

#include "app_error.h"
#include "app_global.h"
#include "async.h"
#include "events.h"
#include "logging.h"
#include "note_provider.h"
#include "notices.h"
#include "runtime.h"
#include "storage.h"
#include "time_util.h"

namespace lingora {

SessionPersistence::SessionPersistence(SettingsFn settings, Options options)
    : settings_(std::move(settings)), options_(options) {}

SessionPersistence::~SessionPersistence() {
    *alive_ = false;
    // The coroutines hold weak references only, so dropping this one makes their expired() checks
    // true.
    alive_.reset();
}

QCoro::Task<bool> SessionPersistence::open(std::optional<QString> routeId) {
    std::weak_ptr<bool> alive = alive_;
    if (routeId && !routeId->trimmed().isEmpty()) {
        bool ok = false;
        const qint64 id = routeId->trimmed().toLongLong(&ok);
        // " 12 " is trimmed and loads note 12, while "12a" leaves ok false and goes on to the
        // toast and a new note.
        if (ok) {
            auto load = settle(NoteProvider::instance().getNote(id));
            auto out = co_await load;
            if (alive.expired()) co_return false;
            if (out.error)
                qCWarning(lcSession).noquote() << "Cannot load note" << id << out.errorText();
            else if (*out.value) {
                note_ = **out.value;
                co_return true;
            }
        }
        // A malformed id, a failed load and a note that was not found all end here; a blank or
        // absent id skips the message.
        Runtime::notices().showToast(QStringLiteral("笔记不存在，已开始新的笔记"));
    }
    startNew();
    co_return false;
}

void SessionPersistence::startNew() {
    note_ = Note{};
    note_.create_at = TimeUtil::createAtNow();
}

void SessionPersistence::drawTitleNumber() {
    try {
        // When this throws, untitledIndex_ keeps its old value; 0 means that no number has been
        // drawn yet.
        untitledIndex_ = LocalDataUtil::increment();
    } catch (const AppError& e) {
        // Settings that cannot be written must not stop the session: the number is drawn again
        // when the note is saved.
        qCWarning(lcSession).noquote() << "Cannot draw the number of an untitled note:" << e.text();
    }
}

bool SessionPersistence::autoSaveDue(int recordedSeconds) const {
    // The test for > 0 matters because 0 % 300 is 0 too. 300 and 600 are due, 299 and 301 are not,
    // so the caller has to ask at every second or it may step over a save.
    return options_.autoSave && recordedSeconds > 0 && recordedSeconds % autoSaveEverySeconds == 0;
}

QCoro::Task<void> SessionPersistence::save(Content content) {
    std::weak_ptr<bool> alive = alive_;
    // Once a title is set, later saves keep it and draw no further number.
    if (note_.title.value_or(QString()).isEmpty()) {
        if (options_.freshTitleEachSave || untitledIndex_ == 0) drawTitleNumber();
        note_.title = QStringLiteral("未命名 %1").arg(untitledIndex_);
    }
    note_.duration = content.duration;
    note_.audio = content.audio;
    note_.transcribe = encodeTranscript(content.sections);
    ++savesRunning_;
    // The destructor lowers the count on every way out, also when the store throws. It tests alive
    // first, because count refers to a member of an object that may be gone by then.
    struct Running {
        std::weak_ptr<bool> alive;
        int& count;
        ~Running() {
            if (!alive.expired()) --count;
        }
    } running{alive, savesRunning_};
    auto store = NoteProvider::instance().insertOrUpdate(note_);
    const Note stored = co_await store;
    if (alive.expired()) co_return;
    // With the id in place the next save updates this note instead of inserting another.
    note_.id = stored.id;
    NoteCRUDEvent{}.push();
    emit saved(note_.id.value_or(0), content.audioBytes);
}

QCoro::Task<void> SessionPersistence::autoSave(Content content) {
    if (!options_.autoSave || !settings_().autoSave()) co_return;
    std::weak_ptr<bool> alive = alive_;
    // settle() hands a failure back as a value, so it ends in a toast below and not in an
    // exception to the caller.
    auto saving = settle(save(std::move(content)));
    Runtime::notices().showNotice(QStringLiteral("数据已自动保存"), 1000);
    const auto out = co_await saving;
    if (out.error && !alive.expired()) {
        qCWarning(lcSession).noquote() << "Automatic save failed:" << out.errorText();
        Runtime::notices().showToast(QStringLiteral("自动保存失败：") + out.errorText());
    }
}

QCoro::Task<bool> SessionPersistence::saveAndFinish(Content content) {
    std::weak_ptr<bool> alive = alive_;
    Runtime::notices().showLoading(QStringLiteral("正在保存，请稍候..."), 10'000);
    auto saving = settle(save(std::move(content)));
    const auto out = co_await saving;
    if (alive.expired()) co_return false;
    if (out.error) {
        // Nothing is lost: the screen stays and the user can save again.
        qCWarning(lcSession).noquote() << "Saving the note failed:" << out.errorText();
        // Takes the loading notice down first, since it would otherwise stay beside the failure
        // message.
        Runtime::notices().removeAll();
        Runtime::notices().showToast(QStringLiteral("保存失败：") + out.errorText());
        co_return false;
    }
    // Keeps the loading notice up a little longer after the store; the screen may go meanwhile,
    // hence the second check.
    co_await DelayAwaiter{1000};
    if (alive.expired()) co_return false;
    Runtime::notices().removeAll();
    Runtime::notices().showToast(QStringLiteral("已保存"));
    co_return true;
}

QCoro::Task<void> SessionPersistence::waitForSaves() {
    std::weak_ptr<bool> alive = alive_;
    // Polls the counter that save() raises and its guard lowers; with no save running it returns
    // without waiting.
    while (savesRunning_ > 0) {
        co_await DelayAwaiter{10};
        if (alive.expired()) co_return;
    }
}

} // namespace lingora
