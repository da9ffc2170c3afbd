// The home shell and the home page: the note list and its operations, swipe actions, the tabs and
// the start checks of a live transcription.
#include "screen_test.h"
#include "voxilo_server_fixture.h"

#include "app_global.h"
#include "config.h"
#include "database_manager.h"
#include "dialogs.h"
#include "events.h"
#include "file_util.h"
#include "home_controller.h"
#include "note_list_model.h"
#include "note_provider.h"
#include "notice_center.h"
#include "paths.h"
#include "private_mounts.h"
#include "router.h"
#include "settings.h"
#include "shell_tabs_controller.h"
#include "storage.h"
#include "swipe_rule.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QQmlAbstractUrlInterceptor>
#include <QtQml/qqmlextensionplugin.h>

#include <sqlite3.h>

// Runs the home screens in a window and checks them from both sides: input goes in through click,
// tap, swipe and typeText, and results are read from item properties, the note table, the router,
// the recorded dialogs and the analytics log. Tests mostly store notes or account state first,
// then show the screen, act, and pump time past a delay before reading the outcome. HomeScreenTest
// holds the shared helpers, and dialogs swapped in by MissingDialogs are answered through
// finishDialog. The list model and the swipe arithmetic are also tested without a window, while
// the last fixture talks to a started server.
Q_IMPORT_QML_PLUGIN(Lingora_NotesPlugin)

// As root, a mount namespace of its own for read-only folders (taken before any thread starts);
// elsewhere the permission bits do.
static const bool privateMounts = lingora::test::enterPrivateMountNamespace(false);

namespace lingora::test {
namespace {

// A record of one openRequested signal. Records stay after the dialog has closed, so the vector of
// them is a history; Dialogs::openCount tells what is still open.
struct OpenedDialog {
    int id;
    QString kind;
    QVariantMap props;
};

// Stands in for the dialogs of modules this test does not load (the login sheet, the picker): a
// plain dialog that stays open until the test finishes it. The session screen becomes a placeholder.
class MissingDialogs final : public QQmlAbstractUrlInterceptor {
  public:
    explicit MissingDialogs(QUrl fake) : fake_(std::move(fake)) {}
    // The engine passes the URLs it is about to load through here and uses the returned one. A URL
    // returned unchanged loads as usual.
    QUrl intercept(const QUrl& url, DataType type) override {
        static const QStringList missing{
            QStringLiteral("qrc:/qt/qml/Lingora/Account/LoginSheet.qml"),
            QStringLiteral("qrc:/qt/qml/Lingora/Session/TranslationSelectionPicker.qml")};
        // The session screen would start a real session; the route is what these tests look at.
        if (type == QmlFile &&
            url.toString() == QLatin1String("qrc:/qt/qml/Lingora/Session/TranscribePage.qml"))
            return QUrl(QStringLiteral("qrc:/qt/qml/Lingora/Ui/PendingScreen.qml"));
        // Both conditions count: types other than QmlFile pass through unchanged, so a module's
        // qmldir or a script is never replaced by the dialog file.
        return type == QmlFile && missing.contains(url.toString()) ? fake_ : url;
    }

  private:
    QUrl fake_;
};

class HomeScreenTest : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // No test here talks to a server: with no endpoint, calls fail in virtual time.
        Settings::global().rpcEndpointsRefreshed({});
        // The raw pointer is taken before the move, because afterwards the runtime holds the log
        // and tests can reach it only through this pointer.
        auto a = std::make_unique<EventLog>();
        analytics = a.get();
        Runtime::setAnalytics(std::move(a));
        // Collects requests in the order they are made, so a test can check which dialogs a flow
        // asked for, and with which properties, even after they have closed.
        QObject::connect(&Dialogs::instance(), &Dialogs::openRequested, &Dialogs::instance(),
                         [this](int id, const QString& kind, const QUrl&, const QVariantMap& props) {
                             dialogs.push_back({id, kind, props});
                         });
    }

    void TearDown() override {
        // List delegates released on a reload are deleted later; one may still animate its card.
        // Let them go while their engine is alive.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ScreenTest::TearDown();
    }

    // Shows a screen in a window of the given size and routes the dialogs of modules not loaded to
    // a small QML file, written on first use into the test's home folder. The interceptor is added
    // after show returns, so it acts on URLs resolved from then on, such as those of dialogs and
    // routes opened by a click.
    QQuickWindow* showScreen(const QString& screen, QSize size = {360, 690}) {
        const QString fake = QDir(home.path()).filePath(QStringLiteral("FakeDialog.qml"));
        QFile file(fake);
        if (!file.exists() && file.open(QIODevice::WriteOnly))
            file.write("import QtQuick\nimport Lingora.Ui\nDialogBase { property bool showTranslateSwitch; "
                       "width: 200; height: 120 }\n");
        // The engine keeps just a raw pointer to its interceptor. The new object therefore waits
        // in a local until show has replaced the window, and the previous one stays alive for the
        // previous engine until the assignment at the end.
        auto next = std::make_unique<MissingDialogs>(QUrl::fromLocalFile(fake));
        auto* shown = show(screen, {}, size);
        if (engine) engine->addUrlInterceptor(next.get());
        interceptor = std::move(next); // the engine of an earlier window is gone
        return shown;
    }
    // The home page with its list read: the list loads on a worker, and cards replaced by a load
    // that lands in the middle of a gesture would lose it.
    void showHome() {
        ASSERT_NE(showScreen(QStringLiteral("Notes/HomePage.qml")), nullptr);
        // The controller is tested for null first, since the lookup by name may find nothing while
        // the page is still being set up.
        ASSERT_TRUE(waitFor([&] { return homeCtl() && homeCtl()->notes()->loaded(); }, 5000));
        pump(250); // a reload asked for by the notes just stored comes 200 ms later
        // The pump above may have set off that second read, so the loaded state is waited for
        // again before any gesture starts.
        ASSERT_TRUE(waitFor([&] { return homeCtl()->notes()->loaded(); }, 5000));
        settleScene(20);
    }
    // Looked up by name on each call rather than stored, so it follows the current window after
    // showScreen has made a new one.
    HomeController* homeCtl() const { return controller<HomeController>(QStringLiteral("homeController")); }

    // Closes the open dialog of a kind with a result, as its own buttons would.
    void finishDialog(const QString& kind, const QVariant& result = {}) {
        // A closed dialog of the same kind may still wait for its deletion and carry the same
        // object name. Flushing deferred deletes first makes the lookup below find the open one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // closed dialogs
        QObject* dialog = object(kind);
        ASSERT_NE(dialog, nullptr) << "no open " << kind.toStdString();
        QMetaObject::invokeMethod(dialog, "finish", Q_ARG(QVariant, result));
        pump(10);
    }
    // Popups are placed when the scene is polished: let it render before tapping inside them.
    void tap(const QString& name) {
        settleScene(30);
        click(name);
    }

    // Stores a note and returns its id, or -1 after reporting a failure; an ASSERT cannot be used
    // in a function that returns a value. A title of nullopt and an empty title are different
    // inputs: the card shows a placeholder for the first and nothing for the second.
    qint64 insertNote(std::optional<QString> title, const QString& createAt, qint64 duration = 65,
                      const QString& audio = {}) {
        Note note;
        note.title = std::move(title);
        note.create_at = createAt;
        note.duration = duration;
        note.audio = audio;
        // An empty JSON array is a transcript without sections.
        note.transcribe = QStringLiteral("[]");
        auto stored = run(NoteProvider::instance().insertOrUpdate(note));
        EXPECT_TRUE(stored->value) << stored->errorText().toStdString();
        return stored->value ? *stored->value->id : -1;
    }

    // Reads the note from the database rather than from the list on screen, so a test can see a
    // change before the list reloads. A missing note and a failed read both come back as nullopt.
    std::optional<Note> storedNote(qint64 id) {
        auto read = run(NoteProvider::instance().getById(id));
        return read->value ? *read->value : std::nullopt;
    }

    // Signed in as "alice", with a device record of that id or none.
    void signIn(std::optional<qint64> recordId = 42) {
        std::optional<device::DeviceResponse> record;
        // Without a record the account is signed in but the device is not registered, the case in
        // which a start first has to wait for the registration.
        if (recordId) {
            record.emplace();
            record->set_id(*recordId);
        }
        AppGlobal& g = Settings::global();
        // Sets the account in the global settings under the current local id. Nothing is saved to
        // Settings::storage() here; a test that checks the stored copy saves it itself.
        g.storedAccountRead(g.localId(), QStringLiteral("alice"), record);
    }
    // Id and name get the same text, so the label expected in the analytics, such as DeepL-7,
    // holds whichever of the two it is built from.
    void storeEngine(const char* name) {
        translation::Engine engine;
        engine.set_id(name);
        engine.set_name(name);
        Settings::storage().saveTranslateEngine(engine);
    }
    // Swipes the first card open and waits until it rests there.
    // Swipes the first card open and waits until its snap animation has ended (on a loaded machine
    // that takes longer than the animation's 200 ms).
    void openSwipe() {
        // Two things have to agree. The resting offset turns negative when the swipe is released,
        // while the card's x gets there only as the animation ends; with three buttons both finish
        // at -240. Half a pixel of tolerance absorbs rounding.
        const auto opened = [&] {
            const qreal resting = property(QStringLiteral("noteItem_0"), "restingOffset").toReal();
            auto* card = item(QStringLiteral("noteCard_0"));
            return resting < 0 && card && qAbs(card->x() - resting) < 0.5;
        };
        // 200 pixels is well past half of the 240 pixel limit, so the release opens the card
        // instead of snapping it back.
        swipe(QStringLiteral("noteCard_0"), -200);
        ASSERT_TRUE(waitFor(opened, 3000));
        settleScene(20);
    }
    QStringList dialogKinds() const {
        QStringList kinds;
        for (const auto& d : dialogs)
            kinds << d.kind;
        return kinds;
    }

    // Not owned: the log belongs to the runtime, which received it in SetUp.
    EventLog* analytics = nullptr;
    std::vector<OpenedDialog> dialogs;
    // Has to live as long as the engine it is registered with, because the engine refers to it by
    // raw pointer.
    std::unique_ptr<MissingDialogs> interceptor;
};

// --- the list ----------------------------------------------------------------------------------

TEST_F(HomeScreenTest, EmptyDatabaseShowsTheEmptyViewWithoutBadge) {
    showHome();
    EXPECT_TRUE(shown(QStringLiteral("emptyView")));
    EXPECT_FALSE(shown(QStringLiteral("countBadge")));
    EXPECT_EQ(item(QStringLiteral("noteCard_0")), nullptr);
    EXPECT_TRUE(homeCtl()->notes()->loaded());
}

TEST_F(HomeScreenTest, NotesAppearNewestFirstWithCountBadgeAndCardTexts) {
    // Inserted as March 1, March 2, February 28 and expected as March 2, March 1, February 28.
    // Neither the insertion order nor its reverse gives that, so the check passes only if the list
    // is sorted by creation time.
    insertNote(QStringLiteral("周一例会"), QStringLiteral("2024-03-01 09:00:00.000"), 59);
    insertNote(std::nullopt, QStringLiteral("2024-03-02 09:05:07.123"), 3600);
    insertNote(QString(), QStringLiteral("2024-02-28 18:30:00.000"), 0);
    showHome();

    EXPECT_FALSE(shown(QStringLiteral("emptyView")));
    EXPECT_TRUE(shown(QStringLiteral("countBadge")));
    EXPECT_EQ(text(QStringLiteral("countText")), QStringLiteral("3"));
    // Absent title: the placeholder; empty title: empty.
    EXPECT_EQ(text(QStringLiteral("noteTitle_0")), QStringLiteral("未命名录音"));
    EXPECT_EQ(text(QStringLiteral("noteTitle_1")), QStringLiteral("周一例会"));
    EXPECT_EQ(text(QStringLiteral("noteTitle_2")), QString());
    // Durations are in seconds. 3600 gives 01:00:00 with an hour part, while 59 gives 00:59
    // without one. The date label drops the seconds and milliseconds.
    EXPECT_EQ(property(QStringLiteral("noteDuration_0"), "label").toString(), QStringLiteral("01:00:00"));
    EXPECT_EQ(property(QStringLiteral("noteDate_0"), "label").toString(), QStringLiteral("2024-03-02 09:05"));
    EXPECT_EQ(property(QStringLiteral("noteDuration_1"), "label").toString(), QStringLiteral("00:59"));
}

TEST_F(HomeScreenTest, NoteChangesReloadTheList200msLaterAndAFailingQueryKeepsIt) {
    insertNote(QStringLiteral("A"), QStringLiteral("2024-03-01 09:00:00.000"));
    showHome();
    insertNote(QStringLiteral("B"), QStringLiteral("2024-03-02 09:00:00.000"));
    NoteCRUDEvent{}.push();
    // The two pumps stand on either side of the 200 ms delay: after 150 ms the old list with one
    // note is still there, after 150 + 60 = 210 ms the new one is.
    pump(150);
    EXPECT_EQ(homeCtl()->notes()->count(), 1);
    pump(60);
    EXPECT_EQ(homeCtl()->notes()->count(), 2);
    EXPECT_EQ(text(QStringLiteral("noteTitle_0")), QStringLiteral("B"));

    // A failing query (the table is gone) leaves the list on screen.
    auto db = run(DatabaseManager::instance().database());
    ASSERT_TRUE(db->value);
    (*db->value)->execute(QStringLiteral("DROP TABLE t_note"));
    // Two events in a row, so the list has to survive however many reads they lead to. The pump of
    // 300 ms lets the delay run out; without it the check would look at a list that no read had
    // touched yet.
    NoteCRUDEvent{}.push();
    NoteCRUDEvent{}.push();
    pump(300);
    EXPECT_EQ(homeCtl()->notes()->count(), 2);
    EXPECT_EQ(text(QStringLiteral("noteTitle_1")), QStringLiteral("A"));
}

TEST(NoteListModelTest, PassesTheModelTesterAndFormatsTheCardTexts) {
    NoteListModel model;
    // Attached before the first setNotes, so it watches the resets below as they happen. In Fatal
    // mode a breach of the model contract ends the run instead of being logged.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    Note a;
    a.id = 1;
    a.title = QStringLiteral("A");
    a.duration = 5;
    a.create_at = QStringLiteral("2024-03-02 09:05:07.000");
    // Only the id is set, which makes this note the fallback case for the card texts: placeholder
    // title, no title flag, 00:00 and an empty date.
    Note b;
    b.id = 2;
    model.setNotes({a, b});
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.data(model.index(1), NoteListModel::TitleRole).toString(), NoteListModel::untitled);
    EXPECT_FALSE(model.data(model.index(1), NoteListModel::HasTitleRole).toBool());
    EXPECT_EQ(model.data(model.index(1), NoteListModel::DurationTextRole).toString(),
              QStringLiteral("00:00"));
    EXPECT_EQ(model.data(model.index(1), NoteListModel::DateTextRole).toString(), QString());
    EXPECT_EQ(model.data(model.index(0), NoteListModel::IdRole).toLongLong(), 1);
    // With two rows, index(5) is an invalid index. The model has to answer it with an invalid
    // QVariant rather than read past its notes.
    EXPECT_FALSE(model.data(model.index(5), NoteListModel::TitleRole).isValid());
    model.setNotes({});
    EXPECT_EQ(model.rowCount(), 0);
    model.setNotes({b});
    // The lookup goes by note id, not by row: id 2 is found although it now sits in row 0, and id
    // 1 is gone since the list was replaced.
    EXPECT_EQ(model.find(2)->id, 2);
    EXPECT_FALSE(model.find(1));
}

TEST_F(HomeScreenTest, AReadOnlyDataFolderListsTheNotesAndSaysSavingIsNotPossible) {
    // Notes written by an earlier run, closed cleanly: the file alone holds them.
    const QString documents = paths::documentsDir();
    ASSERT_TRUE(QDir().mkpath(documents));
    sqlite3* db = nullptr;
    // Written through plain SQLite, so that the app first opens this database when the folder is
    // already read-only.
    ASSERT_EQ(sqlite3_open(DatabaseManager::defaultPath().toUtf8().constData(), &db), SQLITE_OK);
    // The journal mode is kept in the database file, so the app later meets a WAL database in a
    // folder where it cannot create the side files that WAL normally uses.
    const char* sql =
        "PRAGMA journal_mode = WAL;"
        "CREATE TABLE t_note (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT, create_at TEXT, "
        "duration INTEGER, audio TEXT, transcribe TEXT);"
        "INSERT INTO t_note VALUES (1, '周一例会', '2024-03-01 09:00:00.000', 59, '', "
        "'[{\"section\":1,\"duration\":0,\"audio_start\":null,\"original\":\"早上好\",\"translation\":null}]'"
        ");"
        "INSERT INTO t_note VALUES (2, '周二', '2024-03-02 09:00:00.000', 65, '', '[]');"
        "PRAGMA user_version = 1;";
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    // Closing the last connection moves the contents of the write-ahead log into the database and
    // removes the side files. It has to happen before the folder becomes read-only, while those
    // files can still be changed.
    sqlite3_close(db);
    if (!makeReadOnly(documents)) GTEST_SKIP() << "cannot make a folder read-only here";
    // The destructor also runs when an ASSERT leaves the test early, so the folder does not stay
    // read-only for the cleanup. It is declared after the change succeeded, so a skipped test
    // undoes nothing.
    struct Restore {
        QString dir;
        ~Restore() { unmountOrRestore(dir); }
    } restore{documents};

    showHome();
    EXPECT_EQ(homeCtl()->notes()->count(), 2);
    EXPECT_EQ(text(QStringLiteral("noteTitle_0")), QStringLiteral("周二"));
    EXPECT_EQ(text(QStringLiteral("noteTitle_1")), QStringLiteral("周一例会"));
    EXPECT_TRUE(shown(QStringLiteral("storageNotice")));
    EXPECT_EQ(text(QStringLiteral("storageNoticeText")),
              QStringLiteral("笔记文件夹只读：记录只能查看，无法保存"));

    // A note opens with its transcript.
    click(QStringLiteral("noteCard_1"));
    EXPECT_EQ(Router::instance().currentRoute(), QStringLiteral("/note_view"));
    EXPECT_EQ(storedNote(1)->transcribe.value_or(QString()).contains(QStringLiteral("早上好")), true);
    Router::instance().pop();
    // Lets the page transition finish; the next click needs the home page back in place.
    settleScene(300);

    // A change says why it is not kept.
    click(QStringLiteral("noteMore_0"));
    tap(QStringLiteral("menuRename"));
    // The menu sheet closes first and the rename dialog follows 200 ms later, so its field exists
    // only after this pump.
    pump(210);
    typeText(QStringLiteral("renameField"), QStringLiteral("新标题"));
    tap(QStringLiteral("renameSave"));
    pump(210);
    EXPECT_EQ(NoticeCenter::installed().toastText(),
              QStringLiteral("无法保存：笔记文件夹只读，记录只能查看"));
    // Read back from the database: the toast alone would not prove that the old title is still the
    // stored one.
    EXPECT_EQ(storedNote(2)->title, QStringLiteral("周二"));
}

// --- operations --------------------------------------------------------------------------------

TEST_F(HomeScreenTest, RenameStoresTheTextAsTypedAndAnEmptyTitleShowsEmpty) {
    const qint64 id = insertNote(QStringLiteral("会议"), QStringLiteral("2024-03-01 09:00:00.000"));
    showHome();

    click(QStringLiteral("noteMore_0"));
    ASSERT_TRUE(shown(QStringLiteral("menuRename")));
    tap(QStringLiteral("menuRename"));
    EXPECT_FALSE(shown(QStringLiteral("menuRename"))); // the sheet closes first
    // Brackets the delay between sheet and dialog: no field at 150 ms, a visible one at 210 ms.
    pump(150);
    EXPECT_EQ(item(QStringLiteral("renameField")), nullptr);
    pump(60);
    ASSERT_TRUE(shown(QStringLiteral("renameField")));
    EXPECT_EQ(text(QStringLiteral("renameField")), QStringLiteral("会议"));
    EXPECT_EQ(property(QStringLiteral("renameField"), "placeholderText").toString(),
              QStringLiteral("输入新标题"));

    typeText(QStringLiteral("renameField"), QString());
    tap(QStringLiteral("renameSave"));
    pump(210);
    // The title must be stored as empty, not as absent: a nullopt title compares unequal to an
    // empty string, and the card would show the placeholder again.
    EXPECT_EQ(storedNote(id)->title, QString());
    EXPECT_EQ(text(QStringLiteral("noteTitle_0")), QString());

    // Swipe action, untrimmed text; "取消" changes nothing.
    openSwipe();
    click(QStringLiteral("swipeRename_0"));
    // The card is told to close as soon as the action is chosen, not when the dialog ends. From
    // the swipe the dialog also opens without the menu's delay, which is why no pump comes before
    // typing.
    EXPECT_EQ(property(QStringLiteral("noteItem_0"), "restingOffset").toReal(), 0);
    typeText(QStringLiteral("renameField"), QStringLiteral("  周会 "));
    tap(QStringLiteral("renameSave"));
    pump(210);
    EXPECT_EQ(storedNote(id)->title, QStringLiteral("  周会 "));
    click(QStringLiteral("noteMore_0"));
    tap(QStringLiteral("menuRename"));
    pump(210);
    typeText(QStringLiteral("renameField"), QStringLiteral("丢弃"));
    tap(QStringLiteral("renameCancel"));
    pump(210);
    EXPECT_EQ(storedNote(id)->title, QStringLiteral("  周会 "));
    // Saving and cancelling both have to end their dialog; one left behind would still be counted
    // here.
    EXPECT_EQ(Dialogs::instance().openCount(), 0);
}

TEST_F(HomeScreenTest, DeletingTheLastNoteRemovesRowAndRecordingThenShowsTheEmptyView) {
    QDir().mkpath(FileUtil::recordingsDir());
    const QString audio = QStringLiteral("audio_1700000000000.pcm");
    const QString path = QDir(FileUtil::recordingsDir()).filePath(audio);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The content does not matter to the test; the file just has to exist so that its removal
        // can be seen.
        f.write(QByteArray(320, '\0'));
    }
    const qint64 id =
        insertNote(QStringLiteral("周会"), QStringLiteral("2024-03-01 09:00:00.000"), 10, audio);
    showHome();

    click(QStringLiteral("noteMore_0"));
    tap(QStringLiteral("menuDelete"));
    pump(210);
    ASSERT_TRUE(shown(QStringLiteral("dialogConfirm")));
    EXPECT_EQ(text(QStringLiteral("dialogTitle")), QStringLiteral("系统提示"));
    // The message ends with a line break and the note's title, so the user sees which note is
    // meant.
    EXPECT_EQ(text(QStringLiteral("dialogContent")),
              QStringLiteral("您确定要删除此转录记录吗？删除后数据将无法恢复。\n周会"));
    EXPECT_EQ(text(QStringLiteral("dialogConfirm")), QStringLiteral("确认删除"));
    EXPECT_EQ(text(QStringLiteral("dialogCancel")), QStringLiteral("取消"));

    tap(QStringLiteral("dialogConfirm"));
    // Note and recording are gone as soon as the button has been handled, while the card waits for
    // the delayed reload. The two checks on either side of the pump hold that order in place.
    EXPECT_FALSE(storedNote(id));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(shown(QStringLiteral("noteCard_0"))); // until the reload
    pump(210);
    EXPECT_TRUE(shown(QStringLiteral("emptyView")));
    EXPECT_FALSE(shown(QStringLiteral("countBadge")));
}

TEST_F(HomeScreenTest, DeleteFromTheSwipeKeepsFilesOutsideTheRecordingsFolderAndCancelKeepsTheNote) {
    QDir().mkpath(FileUtil::recordingsDir());
    const QString outside = QDir(home.path()).filePath(QStringLiteral("keep.pcm"));
    {
        QFile f(outside);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // A name that climbs out of the recordings folder: joined to that folder it points at
    // keep.pcm. The assertion below makes sure it really starts with two dots, otherwise the test
    // would show nothing about files outside.
    const QString escaping = QDir(FileUtil::recordingsDir()).relativeFilePath(outside);
    ASSERT_TRUE(escaping.startsWith(QStringLiteral("..")));
    const qint64 id = insertNote(std::nullopt, QStringLiteral("2024-03-01 09:00:00.000"), 10, escaping);
    showHome();

    openSwipe();
    click(QStringLiteral("swipeDelete_0"));
    EXPECT_EQ(property(QStringLiteral("noteItem_0"), "restingOffset").toReal(), 0);
    ASSERT_TRUE(shown(QStringLiteral("dialogCancel")));
    // For a note without a title nothing follows the line break; the placeholder from the card is
    // not used here.
    EXPECT_EQ(text(QStringLiteral("dialogContent")),
              QStringLiteral("您确定要删除此转录记录吗？删除后数据将无法恢复。\n"));
    tap(QStringLiteral("dialogCancel"));
    pump(210);
    EXPECT_TRUE(storedNote(id));

    // The same card is opened again after the cancel, which also shows that a cancelled deletion
    // leaves it usable.
    openSwipe();
    click(QStringLiteral("swipeDelete_0"));
    tap(QStringLiteral("dialogConfirm"));
    pump(210);
    EXPECT_FALSE(storedNote(id));
    // The note is deleted, but the file its audio name points at stays, because it lies outside
    // the recordings folder.
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_TRUE(shown(QStringLiteral("emptyView")));
}

TEST_F(HomeScreenTest, ViewAndContinueOpenTheirRoutesWithTheIdAndNoStartChecks) {
    // Signed out, no engine, microphone refused: continuing must not care.
    microphone->granted = false;
    microphone->grantOnRequest = false;
    const qint64 id = insertNote(QStringLiteral("A"), QStringLiteral("2024-03-01 09:00:00.000"));
    // The id travels as decimal text in the route parameters, for example 1 as "1".
    const QVariantMap withId{{QStringLiteral("id"), QString::number(id)}};
    showHome();
    auto& router = Router::instance();

    const struct {
        std::function<void()> act;
        const char* route;
    } cases[] = {
        {[&] { click(QStringLiteral("noteCard_0")); }, "/note_view"},
        {[&] {
             click(QStringLiteral("noteMore_0"));
             tap(QStringLiteral("menuView"));
         },
         "/note_view"},
        {[&] {
             click(QStringLiteral("noteMore_0"));
             tap(QStringLiteral("menuContinue"));
         },
         "/transcribe"},
        {[&] {
             openSwipe();
             click(QStringLiteral("swipeContinue_0"));
         },
         "/transcribe"},
    };
    int n = 0;
    // Four ways into a note run one after another on the same page: card, two menu entries and the
    // swipe button. Popping the route and letting the transition end gives the next case the list
    // to click on.
    for (const auto& c : cases) {
        SCOPED_TRACE(n++);
        c.act();
        EXPECT_EQ(router.currentRoute(), QLatin1String(c.route));
        EXPECT_EQ(router.currentParams(), withId);
        router.pop();
        settleScene(300);
    }
    // The history holds just the two menus. A login, picker or permission dialog would show up
    // here and mean that continuing had run the checks of a new start.
    EXPECT_EQ(dialogKinds(), QStringList({"noteMenu", "noteMenu"}));
    EXPECT_EQ(microphone->requests, 0);
    EXPECT_EQ(property(QStringLiteral("noteItem_0"), "restingOffset").toReal(), 0);
}

TEST_F(HomeScreenTest, TheScreenToolsOpenTheirScreensAndNoneIsAPlaceholder) {
    showHome();
    auto& router = Router::instance();
    const struct {
        const char* button;
        const char* route;
        const char* screen;
    } cases[] = {
        {"screenSessionTool", "/record_screen_transcribe", "Session/RecordScreenTranscribePage.qml"},
        {"screenTextTool", "/image_screen_transcribe", "Session/ImageScreenTranscribePage.qml"},
        {"visionTool", "/vision", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        click(QLatin1String(c.button));
        EXPECT_EQ(router.currentRoute(), QLatin1String(c.route));
        // The route alone would also match if it led to a placeholder, so the component's file is
        // compared where the case names one. A null screen leaves it at the route.
        if (c.screen)
            EXPECT_TRUE(
                Router::componentFor(QLatin1String(c.route)).toString().endsWith(QLatin1String(c.screen)));
        router.pop();
        settleScene(300);
    }
}

// --- swipe -------------------------------------------------------------------------------------

TEST(SwipeRule, RestsOpenOnlyPastHalfTheLimit) {
    // Each button adds 80 pixels to the limit and the card opens only strictly past half of it.
    // Three buttons give 240, so -120 returns to 0 and -121 goes to -240. One button gives 80: -50
    // opens, -30 does not. Drags to the right and cards without buttons rest at 0.
    const struct {
        qreal offset;
        int buttons;
        qreal rest;
    } cases[] = {
        {-100, 3, 0}, {-120, 3, 0},  {-121, 3, -240}, {-130, 3, -240}, {-500, 3, -240},
        {40, 3, 0},   {-50, 1, -80}, {-30, 1, 0},     {-10, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(swipeRestingOffset(c.offset, c.buttons), c.rest) << c.offset << " with " << c.buttons;
    // While dragging, the offset is held between minus the limit and 0, so -500 becomes -240 and
    // 30 becomes 0.
    EXPECT_EQ(clampSwipeOffset(-500, 3), -240);
    EXPECT_EQ(clampSwipeOffset(30, 3), 0);
}

TEST(SwipeRule, AnOpenCardDraggedBackPartlyClosesOrStaysOpen) {
    SwipeState swipe;
    // Past 120, half of the 240 limit, so the release settles at -240. Later drags add to that
    // resting place instead of starting again from 0.
    swipe.dragBy(-130);
    swipe.release();
    ASSERT_EQ(swipe.restingOffset(), -240);
    swipe.dragBy(100); // from -240 to -140: still past half
    EXPECT_EQ(swipe.offset(), -140);
    swipe.release();
    EXPECT_EQ(swipe.offset(), -240);
    // -240 + 150 = -90, which is short of half, so the release closes the card. The earlier drag
    // to -140 was still past it and sprang back open.
    swipe.dragBy(150); // to -90
    swipe.release();
    EXPECT_EQ(swipe.restingOffset(), 0);
    EXPECT_FALSE(swipe.opened());
}

TEST_F(HomeScreenTest, MouseSwipeSnapsBackAt100AndOpensAt130) {
    insertNote(QStringLiteral("A"), QStringLiteral("2024-03-01 09:00:00.000"));
    showHome();
    const struct {
        qreal dx;
        qreal rest;
    } cases[] = {{-100, 0}, {-130, -240}, {-400, -240}};
    // The cases share one card, so a case that opens it closes it again before the next swipe. The
    // resting offset is read straight after the swipe, without waiting for the animation, because
    // it is the target and not the current position.
    for (const auto& c : cases) {
        swipe(QStringLiteral("noteCard_0"), c.dx);
        EXPECT_EQ(property(QStringLiteral("noteItem_0"), "restingOffset").toReal(), c.rest) << c.dx;
        if (c.rest < 0) {
            EXPECT_TRUE(shown(QStringLiteral("swipeDelete_0")));
            // A tap on the open card's visible part closes it and opens nothing.
            settleScene(300);
            auto* row = item(QStringLiteral("noteItem_0"));
            // The click offset counts from the centre of the row, so this lands 20 pixels from its
            // left edge. The open card has moved left, which leaves its visible part there and the
            // buttons on the right.
            clickItem(row, QPointF(20 - row->width() / 2, 0));
            EXPECT_EQ(property(QStringLiteral("noteItem_0"), "restingOffset").toReal(), 0);
            // A depth of 1 means that the home page is alone on the stack: the tap closed the card
            // and did not open the note.
            EXPECT_EQ(Router::instance().depth(), 1);
        }
        settleScene(300);
    }
}

TEST_F(HomeScreenTest, HomeScreensFitTheDesignSizeAndTheMainWindow) {
    const QSize sizes[] = {{360, 690}, {600, 800}};
    const QString shell = QStringLiteral("App/BookstoreScaffold.qml");
    // Runs before any note is stored, since the empty view is on show only while the table is
    // empty.
    for (const QSize size : sizes) {
        ASSERT_NE(showScreen(shell, size), nullptr);
        settleScene(100);
        expectFits(QStringLiteral("home without notes"));
        expectWhollyShown(QStringLiteral("emptyView"), QStringLiteral("noteList"));
    }

    // Ends up as the id of the last note inserted, the one the rename and delete dialogs below are
    // opened for.
    qint64 id = -1;
    for (int i = 0; i < 20; ++i)
        id = insertNote(
            QStringLiteral("Linear Algebra — Lecture %1, with a title longer than one line").arg(i),
            QStringLiteral("2024-03-01 09:00:00.000"), 3125);
    // Each entry brings a freshly shown shell into one state, which the loop then measures. The
    // dialogs are opened directly, without waiting for an answer, since they have to stay open for
    // the measurement.
    const struct {
        const char* what;
        std::function<void()> then;
    } screens[] = {
        {"home with 20 notes", [this] { expectScrolls(QStringLiteral("noteList")); }},
        {"a card swiped open",
         [this] {
             openSwipe();
             for (const char* button : {"swipeDelete_0", "swipeRename_0", "swipeContinue_0"})
                 expectWhollyShown(QString::fromLatin1(button) + QStringLiteral("Label"),
                                   QString::fromLatin1(button));
         }},
        {"the note menu", [this] { tap(QStringLiteral("noteMore_0")); }},
        {"the rename dialog", [&] { homeCtl()->rename(id); }},
        {"the delete confirmation", [&] { homeCtl()->confirmDelete(id); }},
        {"the permission dialog", [] { spawn(Dialogs::instance().open(QStringLiteral("permission"))); }},
    };
    for (const QSize size : sizes) {
        // The shell is shown anew for each state, so that a card or menu opened by one entry does
        // not cover the page of the next.
        for (const auto& s : screens) {
            SCOPED_TRACE(s.what);
            ASSERT_NE(showScreen(shell, size), nullptr);
            settleScene(50);
            s.then();
            pump();
            settleScene(100);
            expectFits(QString::fromUtf8(s.what));
        }
    }
}

// --- starting a transcription ------------------------------------------------------------------

TEST_F(HomeScreenTest, StartStopsWhenTheLoginSheetReturnsNothing) {
    showHome();
    click(QStringLiteral("startVideo"));
    // The audio source is stored at the click, before the checks run, so it stays set although
    // this start is abandoned.
    EXPECT_TRUE(Settings::global().recordSystemAudio());
    ASSERT_EQ(dialogKinds(), QStringList{"login"});
    finishDialog(QStringLiteral("login"));
    EXPECT_EQ(Dialogs::instance().openCount(), 0);
    EXPECT_EQ(Router::instance().depth(), 1);
    EXPECT_TRUE(analytics->events.empty());
    // An abandoned start has to clear this flag, because further starts are ignored while it is
    // set.
    EXPECT_FALSE(homeCtl()->starting());
}

TEST_F(HomeScreenTest, StartWithoutEngineAfterThePickerStops) {
    signIn(42);
    showHome();
    click(QStringLiteral("startMic"));
    EXPECT_FALSE(Settings::global().recordSystemAudio());
    ASSERT_EQ(dialogKinds(), QStringList{"picker"});
    EXPECT_EQ(dialogs[0].props.value(QStringLiteral("showTranslateSwitch")), QVariant(false));
    // Nothing is logged while the picker is open; the event describes the choice and so follows
    // its closing.
    EXPECT_TRUE(analytics->events.empty());
    finishDialog(QStringLiteral("picker"));
    ASSERT_EQ(analytics->events.size(), 1u);
    EXPECT_EQ(analytics->events[0].first, QStringLiteral("first_translate_engine"));
    // The label joins the engine and the device record's id with a dash. No engine was chosen,
    // which gives null, and the id is 42.
    EXPECT_EQ(analytics->events[0].second.value(QStringLiteral("engine")).toString(),
              QStringLiteral("null-42"));
    // The engine is checked before the microphone, so a start without an engine ends without
    // asking for the permission.
    EXPECT_EQ(microphone->requests, 0);
    EXPECT_EQ(Router::instance().depth(), 1);
}

TEST_F(HomeScreenTest, StartWithRefusedMicrophoneShowsThePermissionDialogThenTheToast) {
    // Account, device record and engine are all in place, so the start gets past login and picker
    // and stops at the microphone.
    signIn();
    storeEngine("DeepL");
    // Both flags are needed: the permission is missing at first, and it is refused again when the
    // start asks for it.
    microphone->granted = false;
    microphone->grantOnRequest = false;
    showHome();
    click(QStringLiteral("startMic"));
    pump(10);
    EXPECT_EQ(microphone->requests, 1);
    ASSERT_TRUE(shown(QStringLiteral("permissionButton")));
    EXPECT_EQ(text(QStringLiteral("permissionText")),
              QStringLiteral("应用程序需要麦克风访问权限才能运行。请在应用程序设置中启用该权限。"));
    EXPECT_TRUE(analytics->events.empty()); // only once the dialog is closed

    tap(QStringLiteral("permissionButton"));
    pump(10);
    EXPECT_EQ(Dialogs::instance().openCount(), 0);
    EXPECT_EQ(analytics->names(), QStringList{"mic_no_permission"});
    EXPECT_EQ(NoticeCenter::installed().toastText(), QStringLiteral("权限未授权,无法使用同传功能"));
    EXPECT_EQ(Router::instance().depth(), 1);
}

// Sets an environment variable for one scope (unset when value is null).
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // A variable that is set but empty is saved as an empty value, while an unset one leaves
        // saved_ without a value. The destructor needs that difference to know whether to set or
        // to unset.
        if (qEnvironmentVariableIsSet(name)) saved_ = qgetenv(name);
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~ScopedEnv() {
        if (saved_)
            qputenv(name_, *saved_);
        else
            qunsetenv(name_);
    }

  private:
    // Only the pointer is kept, so the name has to outlive the object; the tests pass string
    // literals.
    const char* name_;
    std::optional<QByteArray> saved_;
};

TEST_F(HomeScreenTest, StartWithoutAnyInputDeviceSaysSoInsteadOfAskingForAPermission) {
    // Unset for this test, because a value inherited from the environment would make the start
    // take its audio from a file and need no device.
    const ScopedEnv noFile("LINGORA_AUDIO_FILE", nullptr);
    signIn();
    storeEngine("DeepL");
    microphone->input = false;
    // The permission is refused as well. If the device were not checked first, the start would
    // count a request or show the permission dialog, and the checks below would fail.
    microphone->granted = false;
    microphone->grantOnRequest = false;
    showHome();
    click(QStringLiteral("startMic"));
    pump(10);
    EXPECT_EQ(microphone->requests, 0);
    EXPECT_FALSE(shown(QStringLiteral("permissionButton")));
    EXPECT_TRUE(dialogKinds().isEmpty());
    EXPECT_EQ(NoticeCenter::installed().toastText(), QStringLiteral("没有可用的录音设备,无法使用同传功能"));
    EXPECT_TRUE(analytics->events.empty());
    EXPECT_EQ(Router::instance().depth(), 1);
    EXPECT_FALSE(homeCtl()->starting());
}

// With the audio coming from a file, neither the machine's inputs nor a permission matter: the
// session opens through the fake that refuses everything and through the desktop's own check,
// whatever devices this machine has.
TEST_F(HomeScreenTest, StartFromAnAudioFileNeedsNoMicrophone) {
    // No file is written here. The path alone makes the start skip the device and permission
    // checks, and the session page that would read it is replaced by a placeholder.
    const QString wav = QDir(home.path()).filePath(QStringLiteral("speech.wav"));
    const ScopedEnv file("LINGORA_AUDIO_FILE", wav.toUtf8().constData());
    signIn();
    storeEngine("DeepL");
    microphone->input = false;
    microphone->granted = false;
    microphone->grantOnRequest = false;
    showHome();
    click(QStringLiteral("startMic"));
    pump(10);
    EXPECT_EQ(microphone->requests, 0);
    EXPECT_FALSE(shown(QStringLiteral("permissionButton")));
    EXPECT_EQ(Router::instance().currentRoute(), QStringLiteral("/transcribe"));

    Router::instance().pop();
    settleScene(300);
    // From here on the desktop's own check answers instead of the fake, so the fake's request
    // count says nothing about the second start.
    UiServices::setMicrophone(std::make_unique<AudioInputPermission>());
    click(QStringLiteral("startVideo"));
    pump(10);
    EXPECT_FALSE(shown(QStringLiteral("permissionButton")));
    EXPECT_EQ(Router::instance().currentRoute(), QStringLiteral("/transcribe"));
    EXPECT_TRUE(analytics->events.empty());
}

TEST_F(HomeScreenTest, StartAfterSignInAndEngineChoiceOpensANewSession) {
    showHome();
    click(QStringLiteral("startMic"));
    // Put in place while the login dialog is still open, because the start goes on with the
    // account as soon as the dialog finishes.
    signIn(7); // what a completed login stores
    finishDialog(QStringLiteral("login"), true);
    ASSERT_EQ(dialogKinds(), QStringList({"login", "picker"}));
    // Stored before the picker closes, for the same reason: the start looks up the engine
    // afterwards, and the label becomes DeepL-7 instead of null-7.
    storeEngine("DeepL");
    finishDialog(QStringLiteral("picker"));
    EXPECT_EQ(analytics->names(), QStringList{"first_translate_engine"});
    EXPECT_EQ(analytics->events[0].second.value(QStringLiteral("engine")).toString().toStdString(),
              "DeepL-7");
    EXPECT_EQ(Router::instance().currentRoute(), QStringLiteral("/transcribe"));
    // Empty parameters mark a new session; continuing a note opens the same route with the note's
    // id.
    EXPECT_TRUE(Router::instance().currentParams().isEmpty());

    // Engine stored and microphone granted: straight to the session.
    Router::instance().pop();
    settleScene(300);
    click(QStringLiteral("startVideo"));
    EXPECT_EQ(Router::instance().currentRoute(), QStringLiteral("/transcribe"));
    EXPECT_TRUE(Settings::global().recordSystemAudio());
    // Still the login and the picker of the first start: the second one asked nothing.
    EXPECT_EQ(dialogs.size(), 2u);
}

TEST_F(HomeScreenTest, StartWithoutDeviceRecordWaitsForTheRegistrationUnderALoadingNotice) {
    // An account without a device record: no login is needed, but the start cannot go on before
    // the registration has answered.
    signIn(std::nullopt);
    storeEngine("DeepL");
    showHome();
    homeCtl()->startTr(false);
    pump(10);
    EXPECT_TRUE(NoticeCenter::installed().loadingVisible());
    EXPECT_EQ(NoticeCenter::installed().loadingText(), QStringLiteral("首次启动，准备中…"));
    // value(0) yields an empty string when nothing was logged, so a missing event fails the check
    // instead of reading past the end of the list.
    EXPECT_EQ(analytics->names().value(0), QStringLiteral("first_open_mic"));
    EXPECT_TRUE(homeCtl()->starting());
    homeCtl()->startTr(false); // ignored while the first start runs
    pump(10);
    EXPECT_EQ(analytics->names().count(QStringLiteral("first_open_mic")), 1);

    // No server: the registration fails, the start stops and says why.
    pump(8000);
    EXPECT_FALSE(homeCtl()->starting());
    EXPECT_FALSE(NoticeCenter::installed().loadingVisible());
    EXPECT_FALSE(Settings::global().deviceInfo());
    EXPECT_EQ(Router::instance().depth(), 1);
}

TEST_F(HomeScreenTest, EmptyViewTapPointsAtTheStartButtonsAfterSignIn) {
    showHome();
    click(QStringLiteral("emptyView"));
    finishDialog(QStringLiteral("login")); // closed without signing in
    EXPECT_FALSE(NoticeCenter::installed().toastVisible());

    click(QStringLiteral("emptyView"));
    // The account is set before the dialog finishes, since the hint is meant for a user who is
    // signed in by then.
    signIn();
    finishDialog(QStringLiteral("login"), true);
    EXPECT_EQ(NoticeCenter::installed().toastText(), QStringLiteral("请点击上方同传按钮开始"));

    // Lets the first toast disappear. The next one has the same text, so without this pause the
    // check could not tell a new toast from the old one.
    pump(3000);
    EXPECT_FALSE(NoticeCenter::installed().toastVisible());
    click(QStringLiteral("emptyView")); // signed in now: at once
    EXPECT_EQ(NoticeCenter::installed().toastText(), QStringLiteral("请点击上方同传按钮开始"));
    // Two logins for three taps: the last tap came from a signed-in user and opened no dialog.
    EXPECT_EQ(dialogKinds(), QStringList({"login", "login"}));
}

// --- the shell ---------------------------------------------------------------------------------

TEST_F(HomeScreenTest, TappingMeTwicePublishesOneDeviceUpdateAndKeepsTheHomePage) {
    int updates = 0;
    auto sub = Runtime::bus().on<DeviceUpdateEvent>([&](const DeviceUpdateEvent&) { ++updates; });
    ASSERT_NE(showScreen(QStringLiteral("App/BookstoreScaffold.qml")), nullptr);
    auto* tabs = controller<ShellTabsController>(QStringLiteral("shellTabs"));
    ASSERT_NE(tabs, nullptr);
    // A QPointer becomes null when its object is deleted. The comparison at the end therefore
    // shows that the page was hidden and kept while the other tab was open, not built again.
    QPointer<QObject> homePage = object(QStringLiteral("homePage"));
    EXPECT_EQ(property(QStringLiteral("bottomBar"), "height").toReal(), 80);
    // A tab takes 30 percent of the window's width: 360 * 0.3 = 108.
    EXPECT_DOUBLE_EQ(property(QStringLiteral("tabHome"), "width").toReal(), 360 * 0.3);
    EXPECT_TRUE(property(QStringLiteral("tabHome"), "selected").toBool());

    click(QStringLiteral("tabHome")); // already shown
    click(QStringLiteral("tabMe"));
    click(QStringLiteral("tabMe"));
    pump(10);
    // Four events could be suspected from the clicks so far and the start, but only the change to
    // the second tab publishes one. Tapping the tab already shown adds nothing, and neither does
    // going back home below.
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_FALSE(shown(QStringLiteral("homePage")));
    EXPECT_TRUE(property(QStringLiteral("tabMe"), "selected").toBool());

    click(QStringLiteral("tabHome"));
    pump(10);
    EXPECT_EQ(updates, 1);
    EXPECT_TRUE(shown(QStringLiteral("homePage")));
    EXPECT_EQ(object(QStringLiteral("homePage")), homePage.data());
}

TEST_F(HomeScreenTest, AFailedRegistrationIsOnlyLogged) {
    signIn();
    // signIn sets the account in the global settings, so the stored copy is written separately;
    // both are checked at the end.
    Settings::storage().saveIdentifier(QStringLiteral("alice"));
    ASSERT_NE(show(QStringLiteral("App/BookstoreScaffold.qml")), nullptr);
    // Covers the 200 ms before the registration and the time its calls need to fail.
    pump(8000);
    // A failed call is not a refusal: account and device record stay in place, unlike after the
    // 401 answer tested further down.
    EXPECT_EQ(Settings::global().identifier(), QStringLiteral("alice"));
    EXPECT_EQ(Settings::storage().getIdentifier(), QStringLiteral("alice"));
    EXPECT_TRUE(Settings::global().deviceInfo());
}

// The registration 200 ms after the shell appears, against the real server: an account the server
// does not know answers 401 and the installation is signed out.
class ShellRegistrationTest : public ScreenTest {
  protected:
    // Virtual time that follows real time, so that the calls' time-outs keep their meaning.
    bool runUntil(const std::function<bool()>& condition, qint64 limitMs = 15'000) {
        // Gives up after limitMs of real time, so a server that never answers fails the test
        // instead of hanging it.
        QElapsedTimer real;
        real.start();
        qint64 advanced = 0;
        while (!condition() && real.elapsed() < limitMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            const qint64 now = real.elapsed();
            // Advances the virtual clock by the real time since the last pass. If passes end at 7
            // and 12 ms, it moves by 7 and then by 5, so the two clocks stay level.
            clock->advance(now - advanced);
            advanced = now;
        }
        // Evaluated once more, so a condition met during the last pass still counts when the limit
        // ran out at the same time.
        return condition();
    }
    VoxiloServerFixture server;
};

TEST_F(ShellRegistrationTest, A401AnswerSignsTheInstallationOut) {
    ASSERT_TRUE(server.start()) << server.lastError().toStdString();
    fillClientIdentity();
    AppGlobal& g = Settings::global();
    const QString identifier = QStringLiteral("nobody-signed-in-here");
    device::DeviceResponse record;
    record.set_id(5);
    // Read in before the account, because the next call passes the local id on and the lines after
    // it dereference the optional ids.
    g.storedDeviceIdRead(identifier);
    g.storedAccountRead(g.localId(), identifier, record);
    // Account and device record also go into the storage, so that the test can see the sign-out
    // clear both the settings in memory and the stored copies.
    Settings::storage().saveIdentifier(*g.identifier());
    Settings::storage().saveDeviceInfo(record);
    // Copied before the shell starts. The sign-out removes the account but has to leave the
    // installation's local id as it was.
    const QString localId = *g.localId();

    ASSERT_NE(show(QStringLiteral("App/BookstoreScaffold.qml")), nullptr);
    EXPECT_TRUE(runUntil([] { return !Settings::global().identifier(); }));
    EXPECT_FALSE(Settings::global().deviceInfo());
    EXPECT_FALSE(Settings::storage().getIdentifier());
    EXPECT_FALSE(Settings::storage().getDeviceInfo());
    EXPECT_EQ(Settings::storage().getLocalID(), localId);
    // The window goes while the server is still running, so the shell is gone before its server
    // stops.
    delete window.data();
    server.stop();
}

} // namespace
} // namespace lingora::test
