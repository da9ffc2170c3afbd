/*
 * Runs a throwaway database server by calling PostgreSQL's own command line programs. start()
 * finds the programs, creates the cluster and launches the server; createDatabase() and url() rely
 * on the port and folder it settled. All programs go through run(), which turns a failure into
 * text for the caller. When the process is root, the cluster and server belong to the postgres
 * user, while createdb runs as the caller.
 */
#include "private_postgres.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>

#include <pwd.h>
#include <unistd.h>

namespace lingora::test {
namespace {

constexpr int kCommandTimeoutMs = 60'000;
const QString kUser = QStringLiteral("voxilo");

// Port 0 lets the system choose a free port. The probe closes on return, so the port is only
// likely to be still free; 0 means that listening failed.
quint16 freePort() {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

} // namespace

PrivatePostgres::PrivatePostgres() = default;

PrivatePostgres::~PrivatePostgres() {
    stop();
}

QString PrivatePostgres::binaryFolder(QString* why) {
    const QByteArray chosen = qgetenv("LINGORA_POSTGRES_BIN");
    QStringList candidates;
    // The folder from the environment goes first, so it wins over installed versions when it holds
    // both programs.
    if (!chosen.isEmpty()) candidates << QString::fromLocal8Bit(chosen);
    const QDir versions(QStringLiteral("/usr/lib/postgresql"));
    // Reversed name order tries 16 before 15.
    for (const QString& v :
         versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::Reversed))
        candidates << versions.filePath(v + QStringLiteral("/bin"));
    for (const QString& dir : candidates) {
        if (QFile::exists(dir + QStringLiteral("/initdb")) && QFile::exists(dir + QStringLiteral("/pg_ctl")))
            return dir;
    }
    *why = QStringLiteral("no PostgreSQL server programs (initdb, pg_ctl) under /usr/lib/postgresql or "
                          "$LINGORA_POSTGRES_BIN: install the postgresql package");
    return {};
}

bool PrivatePostgres::run(const QString& program, const QStringList& arguments, bool asServerUser,
                          QString* why) const {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    const QString path = QDir(bin_).filePath(program);
    // The "--" ends runuser's own options, so those that follow reach the server program.
    if (asServerUser && geteuid() == 0)
        process.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("postgres"),
                                                             QStringLiteral("--"), path} +
                                                     arguments);
    else
        process.start(path, arguments);
    // Also false when the program could not be started or ran past the time limit.
    if (!process.waitForFinished(kCommandTimeoutMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        // After a timeout the program is still running; it must be gone before its output is
        // collected and the QProcess is destroyed.
        process.kill();
        process.waitForFinished();
        *why =
            QStringLiteral("%1 failed: %2").arg(program, QString::fromLocal8Bit(process.readAll()).trimmed());
        return false;
    }
    return true;
}

bool PrivatePostgres::start(QString* why) {
    bin_ = binaryFolder(why);
    if (bin_.isEmpty()) return false;
    if (!root_.isValid()) {
        *why = QStringLiteral("no temporary folder");
        return false;
    }
    if (geteuid() == 0) {
        // QTemporaryDir makes a folder that only its owner can enter, so postgres must own it
        // before initdb can create the cluster inside.
        const passwd* server = getpwnam("postgres");
        if (!server ||
            chown(QFile::encodeName(root_.path()).constData(), server->pw_uid, server->pw_gid) != 0) {
            *why = QStringLiteral("running as root and there is no postgres user to run the server as");
            return false;
        }
    }
    const QString data = QDir(root_.path()).filePath(QStringLiteral("data"));
    // kUser becomes the cluster's superuser, which is why createDatabase() can log in as it. Local
    // trust with host reject means that logins work through the socket without a password and are
    // refused over TCP.
    if (!run(QStringLiteral("initdb"),
             {QStringLiteral("-D"), data, QStringLiteral("-U"), kUser, QStringLiteral("--auth-local=trust"),
              QStringLiteral("--auth-host=reject"), QStringLiteral("--no-sync"), QStringLiteral("-E"),
              QStringLiteral("UTF8"), QStringLiteral("--locale=C")},
             true, why))
        return false;
    // A port may be taken between the probe and the start: a few tries.
    for (int attempt = 0; attempt < 3 && !running_; ++attempt) {
        // Probed anew on each try, since the last port may be the reason that the start failed.
        port_ = freePort();
        // Losing data in a crash does not matter here, so fsync is off for speed. The port still
        // counts for socket clients: it is part of the socket file's name.
        const QString settings = QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off "
                                                "-c unix_socket_permissions=0700 -c max_connections=50")
                                     .arg(port_)
                                     .arg(root_.path());
        // pg_ctl waits up to 30 seconds for the server to accept connections, within the 60
        // seconds that run() allows, so its own report arrives first.
        running_ =
            run(QStringLiteral("pg_ctl"),
                {QStringLiteral("-D"), data, QStringLiteral("-l"),
                 QDir(root_.path()).filePath(QStringLiteral("server.log")), QStringLiteral("-o"), settings,
                 QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("30"), QStringLiteral("start")},
                true, why);
    }
    return running_;
}

// Does nothing unless start() succeeded, so calling it before the destructor does is harmless. The
// destructor body runs before root_ is removed, so the server stops while its folder still exists.
void PrivatePostgres::stop() {
    if (!running_) return;
    QString why;
    // Immediate mode skips the shutdown checkpoint, which is of no use for a cluster about to be
    // deleted.
    run(QStringLiteral("pg_ctl"),
        {QStringLiteral("-D"), QDir(root_.path()).filePath(QStringLiteral("data")), QStringLiteral("-m"),
         QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")},
        true, &why);
    running_ = false;
}

bool PrivatePostgres::createDatabase(const QString& name, QString* why) {
    return run(QStringLiteral("createdb"),
               {QStringLiteral("-h"), root_.path(), QStringLiteral("-p"), QString::number(port_),
                QStringLiteral("-U"), kUser, name},
               false, why);
}

QString PrivatePostgres::url(const QString& database) const {
    // The host part is left empty and the socket folder is given as a parameter, because its
    // slashes would not fit in the host position.
    return QStringLiteral("postgresql://%1@/%2?host=%3&port=%4")
        .arg(kUser, database, root_.path())
        .arg(port_);
}

} // namespace lingora::test
