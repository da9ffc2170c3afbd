/*
 * Gives a test a private environment and in-process replacements for the clock, the secure store
 * and the notices. SetUp points HOME and the XDG variables into the temporary home and then
 * installs the fakes; TearDown resets the runtime before it puts the saved variables back. The
 * members clock, secure and notices are plain pointers to objects handed over to the Runtime, so a
 * copy taken by a test goes stale after restartProcess or freshStart.
 */
#include "test_support.h"

#include "app_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace lingora::test {

void RecordingNotices::showToast(const QString& text) {
    entries.push_back({text, -1, false, Runtime::clock().monotonicMs()});
}

void RecordingNotices::showNotice(const QString& text, qint64 durationMs) {
    entries.push_back({text, durationMs, false, Runtime::clock().monotonicMs()});
}

void RecordingNotices::showLoading(const QString& text, qint64 durationMs) {
    entries.push_back({text, durationMs, true, Runtime::clock().monotonicMs()});
}

void RecordingNotices::removeAll() {
    ++removals;
}

QStringList RecordingNotices::texts() const {
    QStringList out;
    for (const auto& e : entries)
        out << e.text;
    return out;
}

QCoro::Task<std::optional<QString>> FakeSecureStore::read(const QString& key) {
    // The co_return below makes this a coroutine, so the error travels inside the task and
    // surfaces where it is awaited.
    if (failing) throw AppError(QStringLiteral("Error: secure store failed"));
    auto it = entries.find(key);
    co_return it == entries.end() ? std::nullopt : std::optional<QString>(it->second);
}

QCoro::Task<void> FakeSecureStore::remove(const QString& key) {
    if (failing) throw AppError(QStringLiteral("Error: secure store failed"));
    // Counts a removal even when the key is absent, but not one that failed.
    ++deletes;
    entries.erase(key);
    co_return;
}

void RuntimeTest::SetUp() {
    ASSERT_TRUE(home.isValid());
    const QDir root(home.path());
    const std::pair<const char*, QString> vars[] = {
        {"HOME", root.path()},
        {"XDG_DATA_HOME", root.filePath(QStringLiteral(".local/share"))},
        {"XDG_CONFIG_HOME", root.filePath(QStringLiteral(".config"))},
        {"XDG_CACHE_HOME", root.filePath(QStringLiteral(".cache"))},
        {"XDG_DOCUMENTS_DIR", root.filePath(QStringLiteral("Documents"))},
    };
    for (const auto& [name, value] : vars) {
        // Only the first value is kept: freshStart runs SetUp again when the variables already
        // point into the temporary home. An empty optional means the variable was unset, which
        // TearDown must restore by unsetting it.
        if (!savedEnv_.count(name))
            savedEnv_[name] = qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
        qputenv(name, value.toUtf8());
    }
    QStandardPaths::setTestModeEnabled(false);
    installFakes();
}

void RuntimeTest::installFakes() {
    Runtime::reset();
    auto c = std::make_unique<VirtualClock>();
    clock = c.get();
    Runtime::setClock(std::move(c));
    auto s = std::make_unique<FakeSecureStore>();
    secure = s.get();
    Runtime::setSecureStore(std::move(s));
    auto n = std::make_unique<RecordingNotices>();
    notices = n.get();
    Runtime::setNotices(std::move(n));
}

void RuntimeTest::restartProcess() {
    installFakes();
}

void RuntimeTest::freshStart() {
    Runtime::reset();
    QDir dir(home.path());
    // Hidden is needed because .local, .config and .cache start with a dot.
    for (const QString& entry : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        QFileInfo info(dir.filePath(entry));
        if (info.isDir())
            QDir(info.filePath()).removeRecursively();
        else
            QFile::remove(info.filePath());
    }
    SetUp();
}

void RuntimeTest::TearDown() {
    Runtime::reset();
    for (const auto& [name, value] : savedEnv_) {
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }
}

bool waitUntil(const std::function<bool()>& condition, qint64 limitMs) {
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more, so a condition met in the last round of events still counts.
    return condition();
}

} // namespace lingora::test
