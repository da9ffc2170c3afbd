/*
 * Runs the screen of one saved note: it loads the note, writes its recording to a temporary WAV
 * for the player, and carries out the edit, delete and export flows as coroutines.
 * componentComplete() spawns open(), which fills note_ and sections_ and goes on to
 * preparePlayback(); that sets wavPath_, which the audio export reads later. Since the viewer may
 * be destroyed while a flow is suspended, open() and preparePlayback() test a QPointer after
 * waiting, and the exports work on copies of the note and on the shared environment.
 */
#include "note_view_controller.h"

#include "ai_summary.h"
#include "async.h"
#include "dialogs.h"
#include "events.h"
#include "file_util.h"
#include "folder_picker.h"
#include "home_controller.h"
#include "logging.h"
#include "note_file_names.h"
#include "note_provider.h"
#include "notices.h"
#include "pcm_to_wav.h"
#include "router.h"
#include "runtime.h"
#include "time_util.h"
#include "ui_services.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

namespace lingora {

namespace {

// A stored size below this shows at the default size.
constexpr double smallestFontSize = 10;

using Env = std::shared_ptr<const NoteViewEnvironment>;

// An edit that cannot be stored (a read-only folder, a full disk) says so instead of looking kept.
QCoro::Task<void> storeEditedNote(Env env, Note note) {
    // The title flow spawns this without awaiting it, so env and note are taken by value and
    // nothing here needs the viewer. settle() hands a failure back in updated.error instead of
    // letting it leave the coroutine.
    auto updating = settle(env->updateNote(std::move(note)));
    auto updated = co_await updating;
    if (!updated.error) co_return;
    qCWarning(lcNotes).noquote() << "saving the note failed:" << updated.errorText();
    env->notices->showToast(updated.errorText());
}

void logShareError(const QString& text) {
    qCWarning(lcNotes).noquote() << "Error sharing file:" << text;
}

// The choice sheet after an export action: "share", "save", or nothing.
QCoro::Task<QString> chooseShareOrSave(Env env) {
    auto sheet = env->openDialog(
        QStringLiteral("choiceSheet"),
        {{QStringLiteral("title"), QStringLiteral("请选择")},
         {QStringLiteral("entries"),
          QVariantList{
              QVariantMap{{"label", QStringLiteral("分享到其他应用")}, {"value", QStringLiteral("share")}},
              QVariantMap{{"label", QStringLiteral("保存到本地")}, {"value", QStringLiteral("save")}}}}});
    // An invalid QVariant converts to an empty string, which both export flows take as no choice
    // made.
    co_return (co_await sheet).toString();
}

// Writes bytes into a folder the user picks; the notice to show afterwards.
QCoro::Task<QString> saveIntoPickedFolder(Env env, QByteArray bytes, QString name) {
    // Notices lie above every dialog: a loading notice still shown would hide the picker.
    env->notices->removeAll();
    std::optional<QString> folder;
    try {
        auto picking = env->folderPicker->pickFolder();
        folder = co_await picking;
    } catch (const AppError& e) {
        // The picker's error text becomes the notice itself, so the calling flow counts as
        // finished and shows this text rather than its general failure toast.
        co_return e.text();
    }
    if (!folder) co_return QStringLiteral("未选择保存路径");
    // The write stands outside the try: an error thrown here travels on to the export's settle(),
    // which ends in the log and the general failure toast.
    NoteExport::writeBytes(QDir(*folder).filePath(name), bytes);
    co_return QStringLiteral("已保存 ") + name;
}

} // namespace

NoteViewEnvironment NoteViewEnvironment::production() {
    NoteViewEnvironment env;
    // These are plain pointers that the environment does not own, so the services must outlive
    // each viewer and each flow that still holds the environment.
    env.clock = &Runtime::clock();
    env.bus = &Runtime::bus();
    env.notices = &Runtime::notices();
    env.share = &UiServices::share();
    env.folderPicker = &FolderPicker::instance();
    env.readNote = [](qint64 id) { return NoteProvider::instance().getNote(id); };
    env.updateNote = [](Note note) -> QCoro::Task<void> {
        auto updating = NoteProvider::instance().update(std::move(note));
        co_await updating;
    };
    env.removeNote = [](std::optional<qint64> id) -> QCoro::Task<void> {
        auto removing = NoteProvider::instance().remove(id);
        co_await removing;
    };
    env.removeRecording = [](QString audio) { return HomeActions::removeRecording(audio); };
    env.documentBytes = [](Note note) { return NoteExport::documentBytes(std::move(note)); };
    env.openDialog = [](QString kind, QVariantMap properties) {
        return Dialogs::instance().open(std::move(kind), std::move(properties));
    };
    env.leave = [] { Router::instance().pop(); };
    env.makePlayer = [] { return AudioPlayers::create(); };
    return env;
}

NoteViewController::NoteViewController(QObject* parent)
    : NoteViewController(NoteViewEnvironment::production(), parent) {}

// Members are initialised in the order they are declared, and both player_ and redraw_ are built
// from env_, so env_ must stay declared before them.
NoteViewController::NoteViewController(NoteViewEnvironment env, QObject* parent)
    : QObject(parent), env_(std::make_shared<const NoteViewEnvironment>(std::move(env))),
      player_(new PlaybackController(env_->makePlayer(), this)), redraw_(*env_->clock) {
    // The error text is left out here because PlaybackController has already logged it; the screen
    // gets a fixed message.
    connect(player_, &PlaybackController::failed, this,
            [this](const QString&) { setPlaybackMessage(QStringLiteral("录音无法播放")); });
}

NoteViewController::~NoteViewController() {
    // The subscription goes before the timer is cancelled, so that a late OrientationEvent cannot
    // start the timer again.
    orientation_ = {};
    redraw_.cancel();
    // The player is a child object, deleted only after this body has run, so it can still be
    // paused before its file is removed.
    player_->stop();
    // wavPath_ is set before the conversion runs, so a path does not prove that a file exists. The
    // log line appears only after a removal that succeeded.
    if (!wavPath_.isEmpty() && QFile::exists(wavPath_) && QFile::remove(wavPath_))
        qCInfo(lcNotes).noquote() << "Temporary file deleted:" << wavPath_;
}

void NoteViewController::componentComplete() {
    // The layout is redone 200 ms after the turn rather than within the event.
    orientation_ = env_->bus->on<OrientationEvent>(
        [this](const OrientationEvent&) { redraw_.startOnce(redrawDelayMs, [this] { emit relayout(); }); });
    textStyle_.load(smallestFontSize);
    // QML calls componentComplete() once the initial properties are set, so noteId_ is in place
    // when open() parses it.
    spawn(open());
}

void NoteViewController::setNoteId(const QString& id) {
    if (id == noteId_) return;
    // Only stores the id. The loading is done by open(), which runs once, so the id has to be set
    // before that.
    noteId_ = id;
    emit noteChanged();
}

QString NoteViewController::title() const {
    return note_ ? note_->title.value_or(QString()) : QString();
}
QString NoteViewController::dateText() const {
    return note_ ? TimeUtil::formatDateString(note_->create_at) : QString();
}
QString NoteViewController::durationText() const {
    // Formats 0 both before a note is loaded and when the note has no length.
    return TimeUtil::formatDuration(note_ ? note_->duration.value_or(0) : 0);
}

QCoro::Task<void> NoteViewController::open() {
    if (opened_) co_return;
    // Set before the first wait, so a second call during the read returns at once. It is not
    // cleared again, so a failed load is not repeated either.
    opened_ = true;
    bool ok = false;
    const qint64 id = noteId_.toLongLong(&ok);
    // An id such as "12a" fails the conversion: nothing is read and loaded() stays false.
    if (!ok) co_return;
    QPointer<NoteViewController> self(this);
    auto reading = settle(env_->readNote(id));
    auto read = co_await reading;
    // The viewer may have gone during the read, so this test must come before any use of a member.
    if (!self) co_return;
    if (read.error) {
        qCWarning(lcNotes).noquote() << "loading note" << id << "failed:" << read.errorText();
        co_return;
    }
    // There are two levels here: read.value is the result of a read that worked, and the optional
    // inside it is empty when there is no such note.
    if (!*read.value) co_return;
    const Note note = **read.value;
    QList<Section> sections;
    // A note saved before anything was transcribed has no transcript: its title, date, length and
    // recording are still worth showing.
    try {
        if (note.transcribe && !note.transcribe->trimmed().isEmpty())
            sections = decodeTranscript(*note.transcribe);
    } catch (const AppError& e) {
        // An unreadable transcript ends the load before note_ is set. loaded() stays false, and
        // the edit flows, which need note_, cannot store anything over the old text.
        qCWarning(lcNotes).noquote() << "transcript of note" << id << "unreadable:" << e.text();
        co_return;
    }
    note_ = note;
    player_->setKnownDuration(int(note.duration.value_or(0)));
    // Collected before the sections are moved into the model. A section's duration field serves as
    // its start in seconds, with 0 for one that has none.
    QList<qint64> starts;
    for (const Section& s : sections)
        starts << s.duration.value_or(0);
    sections_.reset(std::move(sections));
    player_->setSectionStarts(starts);
    // Sent after the note, the sections and their starts are all in place, so bindings that it
    // wakes read a complete state.
    emit noteChanged();
    auto preparing = preparePlayback();
    co_await preparing;
}

QCoro::Task<void> NoteViewController::preparePlayback() {
    QPointer<NoteViewController> self(this);
    // Keeps the environment alive for this coroutine, which still uses the clock and the notices
    // after the viewer may have been destroyed.
    const Env env = env_;
    co_await delay(*env->clock, prepareDelayMs);
    if (!self || !note_) co_return;
    env->notices->showLoading(QStringLiteral("数据加载中，请稍候..."), prepareNoticeMs);
    const qint64 started = env->clock->monotonicMs();
    const QString wav = QDir(QDir::tempPath()).filePath(playbackWavName(*note_));
    // Set before the conversion starts, so the destructor knows the path even if the viewer closes
    // midway or the conversion fails.
    wavPath_ = wav;
    auto converting = settle(NoteExport::writeWav(*note_, wav));
    auto converted = co_await converting;
    // Keeps the notice up for at least 1500 ms. A conversion of 400 ms leaves 1100 ms to wait; one
    // of 2000 ms gives -500, and the fixed 100 ms is used instead.
    const qint64 wait = noticeShownMs - (env->clock->monotonicMs() - started);
    co_await delay(*env->clock, wait > 0 ? wait : 100);
    // Comes before the test of self, so the loading notice is taken down even when the viewer has
    // closed.
    env->notices->removeAll();
    if (!self) co_return;
    if (converted.error) {
        qCWarning(lcNotes).noquote() << "Audio init error:" << converted.errorText();
        setPlaybackMessage(QStringLiteral("没有可播放的录音"));
        co_return;
    }
    if (!player_->load(wav)) {
        // The player's own reason is preferred; the general text stands in when it gives none.
        const QString why = player_->unavailableReason();
        setPlaybackMessage(why.isEmpty() ? QStringLiteral("此设备没有音频输出，无法播放") : why);
    }
}

void NoteViewController::setPlaybackMessage(const QString& text) {
    if (text == playbackMessage_) return;
    playbackMessage_ = text;
    emit playbackMessageChanged();
}

// --- editing -----------------------------------------------------------------------------------

void NoteViewController::editTitle() {
    spawn(runTitleDialog());
}

QCoro::Task<void> NoteViewController::runTitleDialog() {
    QPointer<NoteViewController> self(this);
    auto dialog = env_->openDialog(QStringLiteral("rename"), {{QStringLiteral("text"), title()}});
    const QVariant result = co_await dialog;
    // Only a string counts as a new title. An empty string is accepted, while a dialog that
    // returns no string changes nothing.
    if (!self || !note_ || result.metaType().id() != QMetaType::QString) co_return;
    note_->title = result.toString();
    emit noteChanged();
    // Gets a copy of the note with the new title, so the store needs nothing more from this
    // object.
    spawn(storeEditedNote(env_, *note_));
    env_->bus->fire(NoteCRUDEvent{});
}

void NoteViewController::editSection(int row, bool original) {
    // Guards the at(row) in runSectionDialog(), which needs a row that exists.
    if (row < 0 || row >= sections_.count()) return;
    spawn(runSectionDialog(row, original));
}

QCoro::Task<void> NoteViewController::runSectionDialog(int row, bool original) {
    QPointer<NoteViewController> self(this);
    // This reference points into the model's list, so it is read only before the wait. Afterwards
    // the row is looked up again by its number in storeSectionText().
    const Section& s = sections_.sections().at(row);
    auto dialog = env_->openDialog(
        QStringLiteral("textEdit"),
        {{QStringLiteral("text"), (original ? s.original : s.translation).value_or(QString())}});
    const QVariant result = co_await dialog;
    if (!self || result.metaType().id() != QMetaType::QString) co_return;
    auto storing = settle(storeSectionText(row, original, result.toString()));
    auto stored = co_await storing;
    if (stored.error) {
        qCWarning(lcNotes).noquote() << "saving the section failed:" << stored.errorText();
        env_->notices->showToast(stored.errorText());
    }
}

QCoro::Task<void> NoteViewController::storeSectionText(int row, bool original, QString text) {
    // Tested again because the dialog was open in between and because this method is public, so it
    // can be called without editSection().
    if (!note_ || row < 0 || row >= sections_.count()) co_return;
    sections_.setText(row, original, text);
    // The whole transcript is encoded anew from the model, so setText() must come first or the
    // stored text would miss the edit.
    note_->transcribe = encodeTranscript(sections_.sections());
    // A failure is not caught here but reaches the awaiting caller; runSectionDialog() turns it
    // into a toast.
    auto updating = env_->updateNote(*note_);
    co_await updating;
}

// --- deleting ----------------------------------------------------------------------------------

void NoteViewController::confirmDelete() {
    spawn(runDelete());
}

QCoro::Task<void> NoteViewController::runDelete() {
    QPointer<NoteViewController> self(this);
    auto dialog = env_->openDialog(
        QStringLiteral("confirm"),
        {{QStringLiteral("title"), QStringLiteral("系统提示")},
         {QStringLiteral("content"), QStringLiteral("您确定要删除此转录记录吗？删除后数据将无法恢复。")},
         {QStringLiteral("confirmLabel"), QStringLiteral("确认删除")},
         {QStringLiteral("cancelLabel"), QStringLiteral("取消")},
         {QStringLiteral("destructive"), true}});
    const QVariant confirmed = co_await dialog;
    // Only a result that converts to true goes on to delete; an invalid QVariant counts as a
    // refusal.
    if (!self || !confirmed.toBool()) co_return;
    auto deleting = settle(deleteNote());
    auto deleted = co_await deleting;
    if (deleted.error) {
        qCWarning(lcNotes).noquote() << "delete failed:" << deleted.errorText();
        env_->notices->showToast(deleted.errorText());
        co_return;
    }
    // Reached only when deleteNote() raised no error, so a note that could not be removed stays on
    // screen with the toast.
    env_->leave();
}

QCoro::Task<void> NoteViewController::deleteNote() {
    if (!note_) co_return;
    // Copied because the viewer may close during the removal; the rest of the method reads only
    // these locals.
    const Note note = *note_;
    const Env env = env_;
    auto removing = env->removeNote(note.id);
    co_await removing;
    // The stored note goes first: if its removal throws, the recording is left untouched. A
    // recording that cannot be removed is only logged, since the note is gone by then.
    const QString audio = note.audio.value_or(QString());
    if (!audio.isEmpty() && !env->removeRecording(audio))
        qCWarning(lcNotes).noquote() << QStringLiteral("删除文件失败 %1").arg(audio);
    env->bus->fire(NoteCRUDEvent{});
}

// --- AI summary and menus ----------------------------------------------------------------------

void NoteViewController::openAiSummary() {
    qCInfo(lcNotes).noquote() << "AI总结";
    QVariantList list;
    // Copies the sections as they are now, earlier edits included, into plain maps with 0 or an
    // empty string for absent fields. The list handed to the dialog does not follow later edits.
    for (const Section& s : sections_.sections())
        list << QVariantMap{{QStringLiteral("section"), QVariant::fromValue(s.section.value_or(0))},
                            {QStringLiteral("duration"), QVariant::fromValue(s.duration.value_or(0))},
                            {QStringLiteral("original"), s.original.value_or(QString())},
                            {QStringLiteral("translation"), s.translation.value_or(QString())}};
    spawn(env_->openDialog(QStringLiteral("aiSummary"), {{QStringLiteral("liveSections"), list}}));
}

void NoteViewController::menuChosen(const QString& value) {
    if (value == QLatin1String("ai"))
        openAiSummary();
    else if (value == QLatin1String("delete"))
        confirmDelete();
}

void NoteViewController::openExportMenu() {
    spawn(runExportMenu());
}

QCoro::Task<void> NoteViewController::runExportMenu() {
    QPointer<NoteViewController> self(this);
    auto sheet = env_->openDialog(
        QStringLiteral("choiceSheet"),
        {{QStringLiteral("entries"),
          QVariantList{
              QVariantMap{{"label", QStringLiteral("分享文稿")}, {"value", QStringLiteral("docx")}},
              QVariantMap{{"label", QStringLiteral("导出音频文件")}, {"value", QStringLiteral("wav")}},
              QVariantMap{{"label", QStringLiteral("导出文本 (TXT)")}, {"value", QStringLiteral("txt")}},
              QVariantMap{{"label", QStringLiteral("导出字幕 (SRT)")}, {"value", QStringLiteral("srt")}}}}});
    const QString choice = (co_await sheet).toString();
    if (!self || choice.isEmpty()) co_return;
    // Audio has its own path because it hands over the WAV that already exists, while the other
    // entries are generated from the note. A value that parseFormat() does not recognise does
    // nothing.
    if (choice == QLatin1String("wav")) {
        auto exporting = exportAudio();
        co_await exporting;
    } else if (auto format = NoteExport::parseFormat(choice)) {
        auto exporting = exportTranscript(*format);
        co_await exporting;
    }
}

QCoro::Task<void> NoteViewController::exportAudio() {
    if (!note_) co_return;
    const Note note = *note_;
    const QString wav = wavPath_;
    const Env env = env_;
    // The sheet comes before the loading notice, since notices lie above dialogs and would cover
    // it.
    auto choosing = chooseShareOrSave(env);
    const QString choice = co_await choosing;
    if (choice.isEmpty()) co_return;
    env->notices->showLoading(QStringLiteral("数据加载中，请稍候..."), exportNoticeMs);
    // The lambda captures nothing on purpose. A coroutine keeps its parameters in its own frame,
    // but captures would live in the temporary lambda, which is destroyed at the end of this
    // statement while the coroutine is still suspended.
    auto running = settle([](Env env, Note note, QString wav, QString choice) -> QCoro::Task<QString> {
        // The path is empty until preparePlayback() has got far enough to set it, and the file can
        // be absent after a failed conversion.
        if (wav.isEmpty() || !QFileInfo::exists(wav))
            throw AppError(QStringLiteral("Error: the note has no recording"));
        if (choice == QLatin1String("share")) {
            env->share->shareFile(wav, shareText(note));
            // Leaves the loading notice up for one more second after the file is handed over,
            // before the closing toast.
            co_await delay(*env->clock, 1000);
            co_return QStringLiteral("已完成");
        }
        // Reached for a non-empty choice other than "share", which is treated as a save.
        QFile file(wav);
        if (!file.open(QIODevice::ReadOnly)) throw AppError(QStringLiteral("Error: cannot read ") + wav);
        auto saving = saveIntoPickedFolder(env, file.readAll(), exportedAudioName(note));
        co_return co_await saving;
    }(env, note, wav, choice));
    auto outcome = co_await running;
    // Runs for success and failure alike, so the loading notice is gone before either toast is
    // shown.
    env->notices->removeAll();
    if (outcome.error) {
        logShareError(outcome.errorText());
        env->notices->showToast(QStringLiteral("操作失败"));
        co_return;
    }
    env->notices->showToast(*outcome.value);
}

QCoro::Task<void> NoteViewController::exportTranscript(NoteExport::Format format) {
    if (!note_) co_return;
    // The note and sections are copied as they stand now: the export may go on after the viewer
    // closes, and edits made meanwhile do not get mixed in.
    const Note note = *note_;
    const QList<Section> sections = sections_.sections();
    const Env env = env_;
    env->notices->showLoading(QStringLiteral("文稿生成中，请稍候..."), exportNoticeMs);
    auto running = settle(
        [](Env env, Note note, QList<Section> sections, NoteExport::Format format) -> QCoro::Task<QString> {
            QByteArray bytes;
            if (format == NoteExport::Format::Docx) {
                auto fetching = env->documentBytes(note);
                bytes = co_await fetching;
            } else if (format == NoteExport::Format::Txt) {
                bytes = NoteExport::transcriptText(note, sections).toUtf8();
            } else {
                // This branch takes each format that is neither Docx nor Txt, so a format added
                // later would come out as SRT unless it gets a branch of its own.
                bytes = NoteExport::subRip(sections, note.duration).toUtf8();
            }
            // The document is ready before the choice, so that the sheet is not hidden by the notice.
            env->notices->removeAll();
            auto choosing = chooseShareOrSave(env);
            const QString choice = co_await choosing;
            const QString name = NoteExport::fileName(note, format);
            if (choice == QLatin1String("share")) {
                // Sharing works on a file path, so the bytes are first written to the temporary
                // folder under the export's name.
                const QString path = QDir(QDir::tempPath()).filePath(name);
                NoteExport::writeBytes(path, bytes);
                env->share->shareFile(path, shareText(note));
                co_return QStringLiteral("已完成");
            }
            if (choice == QLatin1String("save")) {
                auto saving = saveIntoPickedFolder(env, bytes, name);
                co_return co_await saving;
            }
            // An empty text marks a choice that was not made, and the caller then shows no toast.
            co_return QString();
        }(env, note, sections, format));
    auto outcome = co_await running;
    // Needed a second time for an error thrown while the content was being built, before the
    // lambda removed the notice itself.
    env->notices->removeAll();
    if (outcome.error) {
        logShareError(outcome.errorText());
        env->notices->showToast(QStringLiteral("操作失败"));
        co_return;
    }
    if (!outcome.value->isEmpty()) env->notices->showToast(*outcome.value);
}

} // namespace lingora
