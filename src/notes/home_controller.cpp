/*
 * Drives the home screen: it loads the note list, runs the checks before a session and carries out
 * the menu actions on a note. The controller reaches its services through a shared, constant
 * HomeEnvironment, and coroutines hold their own reference to it, so they can finish after the
 * controller is gone. Renaming and deleting do not touch the list; they push NoteCRUDEvent, and
 * the subscription made in start() answers with a delayed reload(). Until start() has run, the
 * list is neither loaded nor kept up to date.
 */
#include "home_controller.h"

#include "app_global.h"
#include "async.h"
#include "audio_recorder.h"
#include "database_manager.h"
#include "dialogs.h"
#include "events.h"
#include "file_util.h"
#include "grpc_client.h"
#include "logging.h"
#include "login_sheet.h"
#include "note_list_model.h"
#include "note_provider.h"
#include "router.h"
#include "runtime.h"
#include "services.h"
#include "settings.h"
#include "storage.h"
#include "ui_services.h"
#include "update_check.h"

#include <QFile>
#include <QPointer>

namespace lingora {

namespace {

// An identifier that is present but blank counts as signed out.
bool signedIn(const HomeEnvironment& env) {
    const auto& identifier = env.global().identifier();
    return identifier && !isBlank(*identifier);
}

// An unreadable setting is treated like no choice, so runStart() shows the engine picker instead
// of failing.
std::optional<translation::Engine> storedEngine(const HomeEnvironment& env) {
    try {
        return env.storedEngine();
    } catch (const AppError& e) {
        qCWarning(lcApp).noquote() << "stored translation engine unreadable:" << e.text();
        return std::nullopt;
    }
}

void logFailure(const char* what, const std::exception_ptr& error) {
    qCWarning(lcNotes).noquote() << what << errorText(error);
}

// Takes its arguments by value because renameNote() spawns it and returns without waiting for it.
QCoro::Task<void> storeTitle(qint64 id, QString title) {
    // Re-read the row so that a transcript saved since the list was loaded is not overwritten.
    auto& notes = NoteProvider::instance();
    auto read = settle(notes.getById(id));
    auto current = co_await read;
    if (current.error) {
        logFailure("rename: cannot read the note:", current.error);
        co_return;
    }
    // The outer value is the result of the query; the inner one is empty when the note no longer
    // exists, for example because it was deleted while the dialog was open.
    if (!*current.value) co_return;
    Note note = **current.value;
    note.title = title;
    auto write = settle(notes.update(note));
    auto written = co_await write;
    if (written.error) {
        logFailure("rename failed:", written.error);
        Runtime::notices().showToast(written.errorText());
    }
}

} // namespace

HomeEnvironment HomeEnvironment::production() {
    HomeEnvironment env;
    // These services are looked up once, when the environment is built; the lambdas below look
    // theirs up at every call.
    env.clock = &Runtime::clock();
    env.bus = &Runtime::bus();
    env.notices = &Runtime::notices();
    env.analytics = &Runtime::analytics();
    env.microphone = &UiServices::microphone();
    // The return type is spelled out to keep this a reference; a deduced one would return a copy.
    env.global = []() -> const AppGlobal& { return Settings::global(); };
    env.chooseSource = [](bool systemAudio) { Settings::global().sessionSourceChosen(systemAudio); };
    // The settings are touched only after reg() has delivered a record, so a failed registration
    // stores nothing.
    env.registerDevice = []() -> QCoro::Task<void> {
        // Throws what reg() throws.
        auto call = GrpcClient::instance().reg();
        const device::DeviceResponse record = co_await call;
        Settings::global().deviceRegistered(record);
    };
    env.storedEngine = [] { return Settings::storage().getTranslateEngine(); };
    env.listNotes = []() -> QCoro::Task<QList<Note>> {
        auto query = NoteProvider::instance().getList();
        co_return co_await query;
    };
    env.readOnlyReason = [] { return DatabaseManager::instance().readOnlyReason(); };
    env.signIn = [] { return LoginUtil::showLoginPicker(); };
    env.openDialog = [](QString kind, QVariantMap properties) {
        return Dialogs::instance().open(std::move(kind), std::move(properties));
    };
    env.navigate = [](QString route, QVariantMap params) { Router::instance().push(route, params); };
    env.recordsFromFile = [] { return !audioInputFile().isEmpty(); };
    env.checkForUpdate = [] { return UpdateUtil::checkForUpdate(); };
    env.renameNote = [](Note note) { return HomeActions::renameNote(std::move(note)); };
    env.deleteNote = [](Note note) { return HomeActions::deleteWithConfirmation(std::move(note)); };
    return env;
}

// Uses only env, so it does not depend on the controller staying alive. A user who is signed out
// gets the sign-in picker first, and the hint only if that yields a record.
QCoro::Task<void> HomeController::showEmptyHint(Env env) {
    if (!signedIn(*env)) {
        auto picker = env->signIn();
        const auto record = co_await picker;
        if (!record) co_return;
    }
    env->notices->showToast(QStringLiteral("请点击上方同传按钮开始"));
}

namespace HomeActions {

QCoro::Task<void> renameNote(Note note) {
    if (!note.id) co_return;
    auto dialog = Dialogs::instance().open(QStringLiteral("rename"),
                                           {{QStringLiteral("text"), note.title.value_or(QString())}});
    const QVariant result = co_await dialog;
    // Only "保存" closes with a text; an empty text is a title too.
    if (result.metaType().id() != QMetaType::QString) co_return;
    spawn(storeTitle(*note.id, result.toString()));
    NoteCRUDEvent{}.push();
}

QCoro::Task<void> deleteWithConfirmation(Note note) {
    if (!note.id) co_return;
    auto dialog = Dialogs::instance().open(
        QStringLiteral("confirm"),
        {{QStringLiteral("title"), QStringLiteral("系统提示")},
         {QStringLiteral("content"), QStringLiteral("您确定要删除此转录记录吗？删除后数据将无法恢复。\n") +
                                         note.title.value_or(QString())},
         {QStringLiteral("confirmLabel"), QStringLiteral("确认删除")},
         {QStringLiteral("cancelLabel"), QStringLiteral("取消")},
         {QStringLiteral("destructive"), true}});
    const QVariant confirmed = co_await dialog;
    // An invalid answer also reads as false, so nothing is deleted without a positive one.
    if (!confirmed.toBool()) co_return;

    // The database row goes first: if that fails, the function returns before touching the
    // recording, and the note that remains keeps its audio.
    auto removal = settle(NoteProvider::instance().remove(note.id));
    auto removed = co_await removal;
    if (removed.error) {
        logFailure("delete failed:", removed.error);
        Runtime::notices().showToast(removed.errorText());
        co_return;
    }
    const QString audio = note.audio.value_or(QString());
    // By now the note is gone, so a recording that cannot be removed is only logged and the event
    // below is still pushed.
    if (removeRecording(audio))
        qCInfo(lcNotes).noquote() << QStringLiteral("删除成功 %1").arg(audio);
    else
        qCInfo(lcNotes).noquote() << QStringLiteral("删除失败 %1").arg(audio);
    NoteCRUDEvent{}.push();
}

// Returns true only when a file was actually deleted. A rejected name, a missing file and a failed
// removal all give false, the last with a warning that names the path.
bool removeRecording(const QString& audio) {
    // A name that could point outside the recordings folder is never followed.
    const auto path = FileUtil::recordingPath(audio);
    if (!path) return false;
    QFile file(*path);
    if (!file.exists()) return false;
    if (file.remove()) return true;
    qCWarning(lcNotes).noquote() << "cannot delete recording" << *path << file.errorString();
    return false;
}

} // namespace HomeActions

HomeController::HomeController(QObject* parent) : HomeController(HomeEnvironment::production(), parent) {}

// The environment is moved into env_, so the clock has to be read from env_ and not from the
// parameter; env_ must therefore be declared before updateCheck_.
HomeController::HomeController(HomeEnvironment env, QObject* parent)
    : QObject(parent), env_(std::make_shared<const HomeEnvironment>(std::move(env))),
      model_(new NoteListModel(this)), updateCheck_(*env_->clock) {}

// The scheduled callbacks hold a plain this, so they must be cancelled here; coroutines already
// running check a QPointer instead.
HomeController::~HomeController() {
    for (const Clock::TimerId id : pendingReloads_)
        env_->clock->cancel(id);
}

void HomeController::start() {
    // A second call would add another subscription, and every change would then schedule two
    // reloads.
    if (started_) return;
    started_ = true;
    qCInfo(lcNotes) << "load note...";
    spawn(reload());
    noteChanges_ = env_->bus->on<NoteCRUDEvent>([this](const NoteCRUDEvent&) { scheduleReload(); });
    // Captures the environment instead of this, so the spawned check needs nothing from the
    // controller.
    updateCheck_.startOnce(updateCheckDelayMs, [env = env_] { spawn(env->checkForUpdate()); });
}

void HomeController::scheduleReload() {
    // The callback needs its own timer id, which schedule() returns only after the lambda has been
    // made; the shared box is filled in afterwards. Events are not merged: each schedules its own
    // reload.
    auto id = std::make_shared<Clock::TimerId>(0);
    *id = env_->clock->schedule(reloadDelayMs, [this, id] {
        pendingReloads_.erase(*id);
        qCInfo(lcNotes).noquote() << "notes 更新数据";
        spawn(reload());
    });
    pendingReloads_.insert(*id);
}

QCoro::Task<void> HomeController::reload() {
    QPointer<HomeController> self(this);
    // Numbers the runs in the order they start. If runs 1 and 2 overlap and 2 finishes first,
    // reloadApplied_ becomes 2, and run 1 then finds 1 < 2 and drops its list. Finishing in order,
    // both are applied.
    const quint64 issued = ++reloadsIssued_;
    auto query = settle(env_->listNotes());
    auto result = co_await query;
    if (!self) co_return;
    // A failed query leaves the list and the storage notice as they were.
    if (result.error) {
        logFailure("loading the notes failed:", result.error);
        co_return;
    }
    // An older query that finishes after a newer one must not bring back an older list.
    if (issued < reloadApplied_) co_return;
    reloadApplied_ = issued;
    model_->setNotes(std::move(*result.value));
    // Worked out anew after each applied reload, so an empty reason also clears an earlier notice.
    const QString reason = env_->readOnlyReason();
    const QString notice = reason.isEmpty() ? QString() : reason + QStringLiteral("：记录只能查看，无法保存");
    if (notice != storageNotice_) {
        storageNotice_ = notice;
        emit storageNoticeChanged();
    }
}

void HomeController::startTr(bool recordSystemAudio) {
    // A second tap while the checks of the first run would start two sessions.
    if (starting_) return;
    // The task runs at once up to its first suspension, and runStart() sets starting_ before that,
    // so the next tap already finds it set.
    spawn(runStart(recordSystemAudio));
}

// Runs the checks in a fixed order: sign-in, device registration, translation engine, microphone.
// A step already satisfied is passed over without a prompt, any step can end the attempt, and only
// a run that gets through them all navigates to the session.
QCoro::Task<void> HomeController::runStart(bool recordSystemAudio) {
    QPointer<HomeController> self(this);
    const Env env = env_;
    setStarting(true);
    // The destructor clears starting_ on every way out, be it an early co_return or an exception;
    // without it a refused sign-in would leave the start button blocked. The QPointer covers a
    // controller deleted while a dialog was open.
    struct Done {
        QPointer<HomeController> self;
        ~Done() {
            if (self) self->setStarting(false);
        }
    } done{self};

    // Passed on before the checks, so the choice is recorded even when the attempt is abandoned.
    env->chooseSource(recordSystemAudio);

    if (!signedIn(*env)) {
        auto picker = env->signIn();
        const auto record = co_await picker;
        if (!record) {
            qCInfo(lcApp).noquote() << "未登录成功。。";
            co_return;
        }
    }

    if (!env->global().deviceInfo()) {
        env->notices->showLoading(QStringLiteral("首次启动，准备中…"), firstStartLoadingMs);
        env->analytics->addEvent(QStringLiteral("first_open_mic"), {});
        // settle() turns an exception into a result, so the loading notice is removed after a
        // failure as well as after a success.
        auto registration = settle(env->registerDevice());
        auto registered = co_await registration;
        env->notices->removeAll();
        if (registered.error) {
            logFailure("device registration failed:", registered.error);
            env->notices->showToast(registered.errorText());
            co_return;
        }
    }

    auto engine = storedEngine(*env);
    if (!engine) {
        auto picker =
            env->openDialog(QStringLiteral("picker"), {{QStringLiteral("showTranslateSwitch"), false}});
        co_await picker;
        // The picker's own result is not used; reading the setting again shows whether an engine
        // was stored. Closing the picker without a choice is reported too, with "null" as the
        // name, and then ends the attempt.
        engine = storedEngine(*env);
        const QString name = engine ? QString::fromStdString(engine->name()) : QStringLiteral("null");
        env->analytics->addEvent(
            QStringLiteral("first_translate_engine"),
            {{QStringLiteral("engine"), QStringLiteral("%1-%2").arg(name, env->global().deviceRecordId())}});
        if (!engine) co_return;
    }

    // A session fed from a file captures nothing: it needs neither an input device nor its
    // permission.
    if (!env->recordsFromFile()) {
        auto present = env->microphone->hasInput();
        if (!co_await present) {
            // Asking for a permission would show a dialog that nothing can satisfy.
            qCInfo(lcApp).noquote() << "no audio input device: session not started";
            env->notices->showToast(QStringLiteral("没有可用的录音设备,无法使用同传功能"));
            co_return;
        }
        // The permission is requested only when it is not already granted; a refusal leads to the
        // explanation dialog, and the toast follows once that is closed.
        auto checked = env->microphone->isGranted();
        bool granted = co_await checked;
        if (!granted) {
            auto asked = env->microphone->request();
            granted = co_await asked;
        }
        if (!granted) {
            auto dialog = env->openDialog(QStringLiteral("permission"), {});
            co_await dialog;
            env->analytics->addEvent(QStringLiteral("mic_no_permission"), {});
            env->notices->showToast(QStringLiteral("权限未授权,无法使用同传功能"));
            co_return;
        }
    }

    env->navigate(QStringLiteral("/transcribe"), {});
}

void HomeController::setStarting(bool starting) {
    if (starting == starting_) return;
    starting_ = starting;
    emit startingChanged();
}

void HomeController::openNote(qint64 id) {
    env_->navigate(QStringLiteral("/note_view"), {{QStringLiteral("id"), QString::number(id)}});
}

void HomeController::continueNote(qint64 id) {
    env_->navigate(QStringLiteral("/transcribe"), {{QStringLiteral("id"), QString::number(id)}});
}

void HomeController::showMenu(qint64 id) {
    // The coroutine gets its own copy of the note, so a reload that replaces the list while the
    // menu is open does not affect it. An id that is not in the list is ignored.
    if (auto note = model_->find(id)) spawn(runMenu(env_, *note));
}

QCoro::Task<void> HomeController::runMenu(Env env, Note note) {
    auto sheet = env->openDialog(QStringLiteral("noteMenu"), {});
    const QString choice = (co_await sheet).toString();
    const qint64 id = note.id.value_or(0);
    // A choice that matches no branch, such as the empty text of a dismissed sheet, does nothing.
    // Viewing and continuing navigate at once, while renaming and deleting first wait
    // dialogDelayMs between the closing of the sheet and the next dialog.
    if (choice == QLatin1String("view")) {
        env->navigate(QStringLiteral("/note_view"), {{QStringLiteral("id"), QString::number(id)}});
    } else if (choice == QLatin1String("continue")) {
        env->navigate(QStringLiteral("/transcribe"), {{QStringLiteral("id"), QString::number(id)}});
    } else if (choice == QLatin1String("rename")) {
        co_await delay(*env->clock, dialogDelayMs);
        auto dialog = env->renameNote(note);
        co_await dialog;
    } else if (choice == QLatin1String("delete")) {
        co_await delay(*env->clock, dialogDelayMs);
        auto dialog = env->deleteNote(note);
        co_await dialog;
    }
}

void HomeController::rename(qint64 id) {
    // Opens the dialog directly, without the delay that runMenu() puts after its sheet.
    if (auto note = model_->find(id)) spawn(env_->renameNote(*note));
}

void HomeController::confirmDelete(qint64 id) {
    if (auto note = model_->find(id)) spawn(env_->deleteNote(*note));
}

void HomeController::emptyTapped() {
    spawn(showEmptyHint(env_));
}

} // namespace lingora
