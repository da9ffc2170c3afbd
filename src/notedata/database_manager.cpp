#include "database_manager.h"
#include "service_slot.h"

#include "app_error.h"
#include "logging.h"
#include "notices.h"
#include "paths.h"
#include "runtime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace lingora {

namespace {
constexpr qint64 noticeMs = 10'000;
constexpr auto listIndex = "t_note_list";
} // namespace

const Migrations& DatabaseManager::migrations() {
    static const Migrations m{
        {1,
         {QStringLiteral(
             "CREATE TABLE t_note (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT, create_at TEXT, "
             "duration INTEGER, audio TEXT, transcribe TEXT)")}},
    };
    return m;
}

QString DatabaseManager::defaultPath() {
    return QDir(paths::documentsDir()).filePath(QStringLiteral("note.db"));
}

DatabaseManager& DatabaseManager::instance() {
    static ServiceSlot<DatabaseManager> slot(
        [] { return std::make_unique<DatabaseManager>(defaultPath(), schemaVersion, migrations()); });
    return slot.get();
}

DatabaseManager::DatabaseManager(QString path, int targetVersion, Migrations migrations)
    : path_(std::move(path)), targetVersion_(targetVersion), migrations_(std::move(migrations)),
      readerPath_(path_) {}

QCoro::Task<SqlDatabase*> DatabaseManager::database() {
    // Opening never suspends, so the first caller completes it before any other caller runs; what
    // it leaves behind (the connection or the error) is what every caller shares.
    if (db_) co_return db_.get();
    if (failure_) std::rethrow_exception(failure_);
    try {
        db_ = openAndMigrate();
    } catch (...) {
        failure_ = std::current_exception();
        throw;
    }
    qCInfo(lcNotes).noquote() << QStringLiteral("当前数据库版本号: %1").arg(db_->userVersion());
    co_return db_.get();
}

std::unique_ptr<SqlDatabase> DatabaseManager::openAndMigrate() {
    qCInfo(lcNotes).noquote() << QStringLiteral("_initDatabase... ") + path_;
    QDir().mkpath(QFileInfo(path_).absolutePath());
    try {
        auto db = openWritable();
        ensureReserve();
        return db;
    } catch (const SqlError& e) {
        if (!e.cannotWrite()) throw;
        qCWarning(lcNotes).noquote() << "cannot open the notes for writing:" << e.text();
        if (e.diskFull() && releaseReserve()) {
            try {
                return openWritable();
            } catch (const SqlError& again) {
                if (!again.cannotWrite()) throw;
                return openForReading(again);
            }
        }
        return openForReading(e);
    }
}

std::unique_ptr<SqlDatabase> DatabaseManager::openWritable() {
    auto db = SqlDatabase::open(path_);
    // Read before anything is written: a newer or foreign file must stay exactly as it is.
    const int current = db->userVersion();
    if (current < 0) onInvalidVersion(current);
    if (current > targetVersion_) onDowngrade(current, targetVersion_);
    const QString mode = db->enableWriteAheadLog();
    if (mode.compare(QStringLiteral("wal"), Qt::CaseInsensitive) != 0)
        qCWarning(lcNotes).noquote() << "write-ahead log unavailable, journal mode" << mode;
    if (current == 0)
        onCreate(*db, targetVersion_);
    else if (current < targetVersion_)
        onUpgrade(*db, current, targetVersion_);
    ensureListIndex(*db);
    return db;
}

// The home list reads these columns of every note, newest first. From the index SQLite reads them
// in order without a sort and without the table's pages, each of which carries a kilobyte or more
// of some transcript: a few hundred kilobytes instead of tens of megabytes. The row id (the note's
// id) is part of every index entry.
//
// An index changes nothing any reader sees, so it stays outside the schema versions: a file that
// has it is still version 1 to every release, and a file without it (written before it existed, or
// opened where it cannot be written) is read the same way, only slower.
void DatabaseManager::ensureListIndex(SqlDatabase& db) {
    // Looked up first, so that an opening that finds it writes nothing.
    const QString name = QString::fromLatin1(listIndex);
    if (!db.query(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?"), {name})
             .isEmpty())
        return;
    try {
        db.transaction([&] {
            db.execute(
                QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON t_note (create_at, title, duration, audio)")
                    .arg(name));
        });
    } catch (const SqlError& e) {
        // The notes are whole without it; the room left is kept for saving them, and the next
        // opening tries again.
        if (!e.diskFull()) throw;
        qCWarning(lcNotes).noquote() << "no room for the list index, lists read the table:" << e.text();
    }
}

// The notes stay readable where the file cannot be written: nothing is created next to it and
// nothing in it changes.
std::unique_ptr<SqlDatabase> DatabaseManager::openForReading(const SqlError& cause) {
    if (!QFileInfo(path_).isFile()) throw cause;
    // Without a write-ahead log the file alone holds every note and can be read as it is; a log
    // with content needs its index, which SQLite keeps in a side file of its own.
    const bool logEmpty = QFileInfo(QStringLiteral("%1-wal").arg(path_)).size() == 0;
    QString readerPath = path_;
    std::unique_ptr<SqlDatabase> db;
    try {
        db = SqlDatabase::openReadOnly(path_, logEmpty);
        db->userVersion(); // reads the file now, not at the first list
    } catch (const SqlError& e) {
        if (logEmpty) throw cause;
        // The log cannot be read in place: read a copy of the file and its log instead.
        qCWarning(lcNotes).noquote() << "reading the notes from a copy:" << e.text();
        auto snapshot = std::make_unique<QTemporaryDir>();
        readerPath = snapshot->filePath(QStringLiteral("note.db"));
        if (!snapshot->isValid() || !QFile::copy(path_, readerPath) ||
            !QFile::copy(path_ + QStringLiteral("-wal"), readerPath + QStringLiteral("-wal")))
            throw cause;
        try {
            db = SqlDatabase::openReadOnly(readerPath);
            db->userVersion();
        } catch (const SqlError&) {
            throw cause;
        }
        snapshot_ = std::move(snapshot);
    }
    // A file of another schema version is refused as when it could be written.
    const int current = db->userVersion();
    if (current != targetVersion_) throw cause;
    readerPath_ = readerPath;
    readerImmutable_ = logEmpty;
    const QFileInfo folder(QFileInfo(path_).absolutePath());
    if (cause.diskFull())
        readOnlyReason_ = QStringLiteral("磁盘空间不足");
    else if (!folder.isWritable() || !QFileInfo(path_).isWritable())
        readOnlyReason_ = QStringLiteral("笔记文件夹只读");
    else
        readOnlyReason_ = cause.text();
    qCWarning(lcNotes).noquote() << "notes opened for reading only:" << readOnlyReason_;
    return db;
}

void DatabaseManager::write(const std::function<void()>& fn) {
    if (!readOnlyReason_.isEmpty())
        throw AppError(QStringLiteral("无法保存：%1，记录只能查看").arg(readOnlyReason_));
    const auto saying = [](const SqlError& e) {
        return AppError(QStringLiteral("磁盘空间不足，无法保存（%1）").arg(e.text()));
    };
    try {
        fn();
    } catch (const SqlError& e) {
        if (!e.diskFull()) throw;
        if (!releaseReserve()) throw saying(e);
        qCWarning(lcNotes).noquote() << "retrying a write with the reserve given up:" << e.text();
        try {
            fn();
        } catch (const SqlError& again) {
            if (again.diskFull()) throw saying(again);
            throw;
        }
    }
}

// The reserve holds real blocks (not a sparse file), so deleting it gives them back.
void DatabaseManager::ensureReserve() {
    const QString path = reservePath();
    if (QFileInfo(path).size() >= reserveBytes) return;
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        qCWarning(lcNotes).noquote() << "cannot create" << path << std::strerror(errno);
        return;
    }
    const int rc = posix_fallocate(fd, 0, reserveBytes);
    ::close(fd);
    if (rc != 0) {
        qCWarning(lcNotes).noquote() << "cannot reserve room for saving:" << std::strerror(rc);
        QFile::remove(path);
    }
}

bool DatabaseManager::releaseReserve() {
    if (!QFile::remove(reservePath())) return false;
    qCWarning(lcNotes).noquote() << "disk full: released the reserve" << reservePath();
    return true;
}

// Each step records its own number with its statements, in one transaction: a step that fails
// leaves the file at the last step that completed, and the next opening carries on from there.
void DatabaseManager::runStep(SqlDatabase& db, int step) {
    db.transaction([&] {
        const auto it = migrations_.find(step);
        if (it != migrations_.end()) {
            for (const QString& sql : it->second)
                db.execute(sql);
        }
        db.setUserVersion(step);
    });
}

void DatabaseManager::onCreate(SqlDatabase& db, int version) {
    qCInfo(lcNotes).noquote() << QStringLiteral("db onCreate... %1").arg(version);
    for (int i = 1; i <= version; ++i)
        runStep(db, i);
}

void DatabaseManager::onUpgrade(SqlDatabase& db, int from, int to) {
    qCInfo(lcNotes).noquote() << QStringLiteral("db onUpdate ... %1 -> %2").arg(from).arg(to);
    for (int i = from + 1; i <= to; ++i)
        runStep(db, i);
    if (db.userVersion() != to) {
        Runtime::notices().showNotice(QStringLiteral("数据库版本未正确更新！%1 - %2").arg(from).arg(to),
                                      noticeMs);
        throw AppError(QStringLiteral("数据库版本未正确更新！"));
    }
}

void DatabaseManager::onInvalidVersion(int version) {
    // No release writes a negative version; migrating from it would mark the file as current
    // without its schema, so it is refused as it is, every time.
    Runtime::notices().showNotice(QStringLiteral("数据库版本号无效：%1").arg(version), noticeMs);
    throw AppError(QStringLiteral("数据库版本号无效：%1，数据库未被修改").arg(version));
}

void DatabaseManager::onDowngrade(int from, int to) {
    Runtime::notices().showNotice(
        QStringLiteral("请更新到最新版本,当前版本 %1 不能降级到 %2").arg(from).arg(to), noticeMs);
    throw AppError(QStringLiteral("数据库版本降级不可行，当前版本 %1 不能降级到 %2").arg(from).arg(to));
}

} // namespace lingora
