// The settings store: defaults, stored forms, blank-value rules and the secure-store fallback.
#include "test_support.h"

#include "app_error.h"
#include "keychain_store.h"
#include "paths.h"
#include "preferences.h"
#include "settings.h"
#include "storage.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QProcess>

#include <algorithm>

using namespace lingora;
using lingora::test::RuntimeTest;

namespace {

// Reads the file on disk without going through Storage, so a test sees what was really written and
// not a cached view. A file that cannot be opened and one that holds no JSON object both give an
// empty object.
QJsonObject fileContents() {
    QFile f(paths::preferencesFile());
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// The folder is made first because opening a QFile for writing does not create its parents.
// ASSERT_TRUE returns from this helper alone, so the calling test goes on after a failure here.
void writeFile(const QByteArray& bytes) {
    QDir().mkpath(paths::appDataDir());
    QFile f(paths::preferencesFile());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

class SettingsTest : public RuntimeTest {
  protected:
    // Asks Settings for the store on each call, so no test body keeps a reference to one across a
    // restart.
    Storage& s() { return Settings::storage(); }
};

TEST_F(SettingsTest, EmptyStoreGivesTheDefaults) {
    EXPECT_EQ(s().getTranscribeLang().enname(), "English (U.S.)");
    EXPECT_EQ(s().getTranslateLang().transcribecode(), "cmn-Hans-CN");
    EXPECT_FALSE(s().getTranslateEngine());
    EXPECT_EQ(s().getMode(), "quic");
    EXPECT_FALSE(s().getEndpoint());
    EXPECT_TRUE(s().getAutoSave() && s().getAutoGain() && s().getEchoCancel());
    EXPECT_FALSE(s().getSpokenAudio());
    EXPECT_EQ(s().getOriginalFontSize(), 12.0);
    EXPECT_EQ(s().getOriginalFontColor(), Rgba::fromArgb(0xDD000000));
    EXPECT_EQ(s().getTargetFontColor(), Rgba::fromArgb(0xFF448AFF));
    // The default device id is an empty string held in a result that is present, so the
    // dereference is valid. The identifier, by contrast, has no value at all until one is saved.
    EXPECT_EQ(*run(s().getDeviceId())->value, QString());
    // No read creates a key except the local id.
    EXPECT_FALSE(QFile::exists(paths::preferencesFile()));
    // This read creates the id and writes the file, so it has to come after the check that no file
    // exists. The second read must return the same 32 hex digits, and the file must hold them too.
    const QString id = s().getLocalID();
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(id).hasMatch()) << id.toStdString();
    EXPECT_EQ(s().getLocalID(), id);
    EXPECT_EQ(fileContents().value("local_id").toString(), id);
}

TEST_F(SettingsTest, LanguagesAndEngineAreStoredInTagKeyedJson) {
    language::Language partial;
    partial.set_cnname("日语");
    partial.set_bcp47("ja-JP");
    s().saveTranscribeLang(partial);
    // The record is a string inside the preferences JSON, itself holding JSON keyed by number:
    // here 1 is cnname and 3 is bcp47. Fields that were not set leave no key behind.
    EXPECT_EQ(fileContents().value("TranscribeLang").toString(), R"({"1":"日语","3":"ja-JP"})");
    // Protobuf messages have no equality operator, so the serialized bytes are compared.
    EXPECT_EQ(s().getTranscribeLang().SerializeAsString(), partial.SerializeAsString());

    s().saveTranslateLang(Storage::builtInChinese());
    EXPECT_EQ(s().getTranslateLang().SerializeAsString(), Storage::builtInChinese().SerializeAsString());

    translation::Engine e;
    e.set_id("own");
    e.set_name("Own service");
    s().saveTranslateEngine(e);
    EXPECT_EQ(s().getTranslateEngine()->name(), "Own service");
}

TEST_F(SettingsTest, CorruptStoredJsonFailsTheRead) {
    // Written through the raw preferences because the typed setter could not produce broken text.
    Settings::storage().preferences().setString(keys::translateEngine, "{not json");
    EXPECT_THROW(s().getTranslateEngine(), AppError);
    // This text is valid JSON, but key 9 is the numeric id and "abc" is no number. The read has to
    // fail on converting the field, not on parsing.
    Settings::storage().preferences().setString(keys::deviceInfo, R"({"9":"abc"})");
    EXPECT_THROW(s().getDeviceInfo(), AppError);
}

TEST_F(SettingsTest, ColourNeedsAllFourComponents) {
    const Rgba red{1, 0, 0, 0.5};
    s().saveOriginalFontColor(red);
    EXPECT_EQ(s().getOriginalFontColor(), red);
    // Each component has its own key. With blue gone the whole colour falls back to the default;
    // it is not pieced together from the three that are left.
    s().preferences().remove("OriginalFontColor#b");
    EXPECT_EQ(s().getOriginalFontColor(), Rgba::fromArgb(0xDD000000));
}

TEST_F(SettingsTest, BlankValuesAreNotWritten) {
    s().setEndpoint("10.0.0.1:443");
    // A real endpoint is stored first, so the blank writes show that they leave the old value
    // alone instead of clearing it.
    s().setEndpoint("   ");
    s().setEndpoint("");
    EXPECT_EQ(*s().getEndpoint(), "10.0.0.1:443");
    // The argument comes back unchanged even though nothing was stored.
    EXPECT_EQ(s().saveIdentifier(" "), " ");
    EXPECT_FALSE(s().getIdentifier());
    s().saveIdentifier("user-7");
    s().cleanIdentifier();
    EXPECT_FALSE(s().getIdentifier());
    s().saveDeviceInfo(std::nullopt);
    EXPECT_FALSE(s().getDeviceInfo());
}

TEST_F(SettingsTest, DeviceIdFallsBackToTheSecureStoreAndSavingDeletesIt) {
    secure->entries["device_id"] = "legacy-id";
    EXPECT_EQ(*run(s().getDeviceId())->value, "legacy-id");
    EXPECT_FALSE(s().preferences().contains(keys::deviceId)); // not copied over

    // Saving puts the id in the preferences and drops the entry in the secure store, which leaves
    // one copy.
    EXPECT_EQ(*run(s().saveDeviceId("new-id"))->value, "new-id");
    EXPECT_TRUE(secure->entries.empty());
    // A different value is planted in the secure store to show that the preferences win once they
    // hold an id.
    secure->entries["device_id"] = "other";
    EXPECT_EQ(*run(s().getDeviceId())->value, "new-id");

    // Cleaning has to empty both places. If "other" stayed behind, the next read would fall back
    // to it and the id would seem to return.
    run(s().cleanDeviceId());
    EXPECT_FALSE(s().preferences().contains(keys::deviceId));
    EXPECT_TRUE(secure->entries.empty());

    // The preferences hold no id now, so the read must reach the secure store. Its failure shows
    // up as the task's error and does not pass for an empty id.
    secure->failing = true;
    EXPECT_TRUE(run(s().getDeviceId())->error);
}

// The store made before a secure store is replaced must not read through the one that is gone.
TEST_F(SettingsTest, AReplacedSecureStoreIsTheOneTheStoreReads) {
    secure->entries["device_id"] = "first-id";
    // This first read makes the store use the original secure store before the swap. Without it, a
    // store that held on to its first one would go unnoticed.
    EXPECT_EQ(*run(s().getDeviceId())->value, "first-id");

    auto replacement = std::make_unique<lingora::test::FakeSecureStore>();
    // Filled before the move, because ownership passes to Runtime and the local pointer is empty
    // afterwards.
    replacement->entries["device_id"] = "second-id";
    Runtime::setSecureStore(std::move(replacement));
    EXPECT_EQ(*run(s().getDeviceId())->value, "second-id");
}

TEST_F(SettingsTest, DeviceRecordKeepsItsSixtyFourBitId) {
    device::DeviceResponse d;
    // The id is above 2^53 (9007199254740992), beyond which a double cannot hold each whole
    // number. Stored as a JSON number it could lose its last digits, so it is written as a string.
    d.set_id(1234567890123456789LL);
    d.set_identifier("abc");
    s().saveDeviceInfo(d);
    // The comparison is on exact text, so order counts: the keys follow their numeric order, 9
    // before 13, where sorting them as strings would put "13" first.
    EXPECT_EQ(fileContents().value("DeviceInfo").toString(), R"({"9":"1234567890123456789","13":"abc"})");
    restartProcess(); // a new process reads the file again
    EXPECT_EQ(Settings::storage().getDeviceInfo()->id(), 1234567890123456789LL);
}

TEST_F(SettingsTest, IncrementCountsFromOne) {
    // An absent counter counts as zero, and the value returned is the one after adding.
    // LocalDataUtil works on the same counter, hence 3 below.
    EXPECT_EQ(s().increment(), 1);
    EXPECT_EQ(s().increment(), 2);
    EXPECT_EQ(LocalDataUtil::increment(), 3);
}

TEST_F(SettingsTest, IntegerSettingsAreWholeNumbersAQint64Holds) {
    writeFile(R"({"small": 3, "negative": -12, "big": 9007199254740992, "half": 2.5, "huge": 1e75,
                  "tooNegative": -1e19, "edge": 9223372036854775808, "text": "7"})");
    const struct {
        const char* key;
        // An empty optional means the value is refused, not rounded or clamped: 2.5 has a
        // fraction, 9223372036854775808 is 2^63 and so one more than a qint64 holds, -1e19 lies
        // below -2^63, and "7" is text. The accepted 9007199254740992 is 2^53.
        std::optional<qint64> value;
    } cases[] = {
        {"small", 3},           {"negative", -12},      {"big", 9007199254740992LL},
        {"half", std::nullopt}, {"huge", std::nullopt}, {"tooNegative", std::nullopt},
        {"edge", std::nullopt}, {"text", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(s().preferences().getInt(c.key), c.value) << c.key;
}

TEST_F(SettingsTest, CorruptPreferencesFileIsKeptAsideAndTheStoreStartsEmpty) {
    // The readable part says false while the default is true, so the next check proves that
    // nothing is salvaged from a file that does not parse.
    writeFile("{\"isAutoSave\": false, broken");
    EXPECT_TRUE(s().getAutoSave());
    // Writing after the failed parse starts a new file; the old bytes must survive unchanged under
    // the name that is looked up next.
    s().setMode("tcp");
    const QStringList aside = QDir(paths::appDataDir()).entryList({"preferences.json.corrupt-*"});
    ASSERT_EQ(aside.size(), 1);
    QFile kept(QDir(paths::appDataDir()).filePath(aside.first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("{\"isAutoSave\": false, broken"));
    EXPECT_EQ(fileContents().value("line_mode").toString(), "tcp");
}

namespace {
// Kept at namespace level because Qt takes a plain function as message handler, and a plain
// function cannot capture a test's local list.
QStringList settingsLog;
void captureSettingsLog(QtMsgType, const QMessageLogContext& ctx, const QString& text) {
    if (QByteArray(ctx.category) == "lingora.settings") settingsLog << text;
}
// Captures the settings log for one scope. The destructor puts back Qt's default handler and
// silences the lingora categories, also when an ASSERT leaves the test early.
struct SettingsLog {
    SettingsLog() {
        settingsLog.clear();
        QLoggingCategory::setFilterRules("lingora.settings=true");
        qInstallMessageHandler(captureSettingsLog);
    }
    ~SettingsLog() {
        qInstallMessageHandler(nullptr);
        QLoggingCategory::setFilterRules("lingora.*=false");
    }
};
} // namespace

// Unlike a corrupt file, one that cannot be opened may still hold good data. It must not be moved
// aside, replaced or treated as empty.
TEST_F(SettingsTest, PreferencesFileThatCannotBeOpenedIsKeptAndEveryAccessFailsWithTheReason) {
    writeFile(R"({"local_id": "0123456789abcdef0123456789abcdef", "line_mode": "tcp"})");
    const QString file = paths::preferencesFile();
    const QString real = file + ".real";
    // Root opens files whatever their permissions; a folder in the file's place cannot be opened.
    ASSERT_TRUE(QFile::rename(file, real));
    ASSERT_TRUE(QDir().mkpath(file));
    SettingsLog log;

    // The second attempt shows that the first failure did not leave an empty store behind, which
    // would hand out a new local id.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            s().getLocalID();
            ADD_FAILURE() << "a local id from a store that could not be read";
        } catch (const AppError& e) {
            EXPECT_TRUE(e.text().startsWith("Error: cannot read preferences " + file + ": "))
                << e.text().toStdString();
            EXPECT_FALSE(e.text().contains("no error", Qt::CaseInsensitive));
        }
    }
    EXPECT_THROW(s().setMode("quic"), AppError);
    EXPECT_THROW(s().getMode(), AppError);
    EXPECT_TRUE(QFileInfo(file).isDir()) << "nothing was written over the unreadable file";
    EXPECT_TRUE(QDir(paths::appDataDir()).entryList({"preferences.json.corrupt-*"}).isEmpty());
    ASSERT_FALSE(settingsLog.isEmpty());
    EXPECT_TRUE(settingsLog.first().startsWith("cannot read preferences " + file))
        << settingsLog.first().toStdString();

    // Readable again: every stored choice is still there.
    ASSERT_TRUE(QDir(file).removeRecursively());
    // The same process recovers without a restart, so the failed read was not remembered.
    ASSERT_TRUE(QFile::rename(real, file));
    EXPECT_EQ(s().getLocalID(), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(s().getMode(), "tcp");
}

TEST_F(SettingsTest, WriteThatCannotBeSavedIsAnErrorNotASilentNewLocalId) {
    // A file where the preferences folder should be: nothing can be created in it.
    QDir().mkpath(QFileInfo(paths::appDataDir()).absolutePath());
    QFile blocker(paths::appDataDir());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    SettingsLog log;

    // Run twice because an id kept in memory after the failed save would make the second call
    // succeed.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            s().getLocalID();
            ADD_FAILURE() << "a local id that was never stored";
        } catch (const AppError& e) {
            EXPECT_TRUE(
                e.text().startsWith("Error: cannot save preferences " + paths::preferencesFile() + ": "))
                << e.text().toStdString();
        }
    }
    EXPECT_THROW(s().setMode("tcp"), AppError);
    // The failed setMode must not change the value in memory either, so the default "quic" is read
    // and not "tcp".
    EXPECT_EQ(s().getMode(), "quic") << "a value that was not saved is not read back";
    // Two id attempts and one setMode make three failed saves; reading the mode adds none.
    EXPECT_EQ(settingsLog.filter("cannot save preferences").size(), 3);
}

TEST_F(SettingsTest, TheTitleCounterHoldsAcrossProcessesSharingTheFile) {
    // Two stores on one file, as two processes have: each read-add-store sees the other's.
    Preferences other(paths::preferencesFile());
    EXPECT_EQ(other.getInt(keys::increment), std::nullopt); // its view is loaded before either saves
    EXPECT_EQ(s().increment(), 1);
    // This store loaded its view while the counter was absent, yet it returns 2 and not 1, so it
    // reads the file again before adding.
    EXPECT_EQ(other.increment(keys::increment), 2);
    // An unrelated write from a store that has not seen the counter move does not set it back.
    other.setString(keys::lineMode, "tcp");
    // This store last saw the counter at 1 while the file says 2. Writing its whole old view back
    // would make the next increment return 2 again.
    s().preferences().setString(keys::endpoint, "198.51.100.9:443");
    EXPECT_EQ(s().increment(), 3);
    EXPECT_EQ(fileContents().value(keys::lineMode).toString(), "tcp");

    // Real processes at the same time: every number is handed out once.
    constexpr int perProcess = 60;
    std::vector<std::unique_ptr<QProcess>> children;
    for (int i = 0; i < 2; ++i) {
        children.push_back(std::make_unique<QProcess>());
        // Each child gets the file, the key and how many numbers to take, and prints one number
        // per line.
        children.back()->start(PREFERENCES_HELPER_PATH,
                               {paths::preferencesFile(), keys::increment, QString::number(perProcess)});
    }
    s().preferences().setString(keys::lineMode, "quic"); // this process writes meanwhile too
    const qint64 own = s().increment();
    QList<qint64> numbers{own};
    for (auto& child : children) {
        ASSERT_TRUE(child->waitForFinished(60'000));
        ASSERT_EQ(child->exitCode(), 0) << child->readAllStandardError().toStdString();
        for (const QByteArray& line : child->readAllStandardOutput().split('\n'))
            if (!line.isEmpty()) numbers << line.toLongLong();
    }
    // The processes interleave in no fixed order, so the numbers are sorted before comparing. A
    // duplicate or a gap then breaks the equality.
    std::sort(numbers.begin(), numbers.end());
    QList<qint64> expected;
    // The counter stood at 3. Two children take 60 each and this process takes one, which makes
    // 121 numbers from 4 to 124, and the increment after that returns 125.
    for (qint64 n = 4; n <= 3 + 2 * perProcess + 1; ++n)
        expected << n;
    EXPECT_EQ(numbers, expected);
    EXPECT_EQ(s().increment(), 3 + 2 * perProcess + 2);
}

TEST_F(SettingsTest, RealSecureStoreWithoutAServiceReadsNothingAndDeletesQuietly) {
    KeychainSecureStore store(QStringLiteral("com.qemtra.voxilo.test"));
    auto read = run(store.read(QStringLiteral("device_id")), 10'000);
    // Completion is asserted first, so that a call that never finishes does not pass as one
    // without an error.
    ASSERT_TRUE(read->done);
    EXPECT_FALSE(read->error);
    auto removed = run(store.remove(QStringLiteral("device_id")), 10'000);
    ASSERT_TRUE(removed->done);
    EXPECT_FALSE(removed->error);
}
