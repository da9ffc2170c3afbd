#include "database_manager.h"
#include "service_slot.h"

#include "app_error.h"
#include "logging.h"
#include "notices.h"
#include "paths.h"
#include "runtime.h"

#include <QDir>
#include <QFileInfo>

namespace lingora {

namespace {
constexpr qint64 noticeMs = 10'000;
}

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
    : path_(std::move(path)), targetVersion_(targetVersion), migrations_(std::move(migrations)) {}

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
    return db;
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
