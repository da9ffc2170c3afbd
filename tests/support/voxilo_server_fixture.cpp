/*
 * Runs the server binary as a child process and steers it over its standard output, HTTP routes
 * and command line. launch starts it, waitForReady collects the LINGORA_* lines it prints, and
 * applyEnvironment copies them into this process; the port getters parse the same values, so they
 * mean something only after a successful start. The data folder and the recorded arguments outlive
 * a stop, which is what lets restart bring the same server back. Requests and commands block the
 * calling test until they finish or time out.
 */
#include "voxilo_server_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QUrl>
#include <QUrlQuery>

namespace lingora::test {
namespace {

constexpr int kReadyTimeoutMs = 20'000;
constexpr int kStopGraceMs = 5'000;
constexpr int kHttpTimeoutMs = 5'000;
constexpr int kCommandTimeoutMs = 10'000;

quint16 portAfterColon(const QString& hostPort) {
    return quint16(hostPort.section(QLatin1Char(':'), -1).toUInt());
}

} // namespace

VoxiloServerFixture::VoxiloServerFixture() = default;

// The environment is restored here and not in stop, so the LINGORA_* settings stay in place across
// a restart.
VoxiloServerFixture::~VoxiloServerFixture() {
    stop();
    restoreEnvironment();
}

QString VoxiloServerFixture::executable() {
    return QStringLiteral(VOXILO_SERVER_PATH);
}

QString VoxiloServerFixture::dataDir() const {
    return QDir(root_.path()).filePath(QStringLiteral("data"));
}

quint16 VoxiloServerFixture::httpPort() const {
    return quint16(QUrl(env(QStringLiteral("LINGORA_ANALYTICS_URL"))).port());
}

quint16 VoxiloServerFixture::rpcPort() const {
    return portAfterColon(rpcEndpoint());
}

quint16 VoxiloServerFixture::streamPort() const {
    return portAfterColon(env(QStringLiteral("LINGORA_RECOGNITION_LINES")).section(QLatin1Char(','), 0, 0));
}

bool VoxiloServerFixture::start(const QStringList& extraArguments) {
    // The defaults are added to the stored list, so restart passes them again. An option counts as
    // given only when it stands as an argument of its own, as in "--engines", "apertium".
    extraArguments_ = extraArguments;
    // Tests get the deterministic engines unless they ask for others: the script recogniser, and
    // the word-table engine as the default with Apertium behind it.
    if (!extraArguments_.contains(QStringLiteral("--recognizer")))
        extraArguments_ << QStringLiteral("--recognizer") << QStringLiteral("script");
    if (!extraArguments_.contains(QStringLiteral("--engines")))
        extraArguments_ << QStringLiteral("--engines") << QStringLiteral("voxilo-test,apertium");
    if (admin_ && !extraArguments_.contains(QStringLiteral("--admin")))
        extraArguments_ << QStringLiteral("--admin");
    // Port 0 leaves the choice to the system, so fixtures running side by side do not collide. The
    // ports actually taken come back in the announcement.
    return launch(QStringList{QStringLiteral("--rpc-port"), QStringLiteral("0"),
                              QStringLiteral("--http-port"), QStringLiteral("0"),
                              QStringLiteral("--stream-port"), QStringLiteral("0")} +
                  extraArguments_);
}

bool VoxiloServerFixture::restart() {
    // Read before launch empties env_. Passing the real numbers in place of 0 keeps the addresses
    // that clients already hold valid.
    const QStringList ports = {QStringLiteral("--rpc-port"),    QString::number(rpcPort()),
                               QStringLiteral("--http-port"),   QString::number(httpPort()),
                               QStringLiteral("--stream-port"), QString::number(streamPort())};
    stop();
    return launch(ports + extraArguments_);
}

bool VoxiloServerFixture::launch(const QStringList& arguments) {
    if (!root_.isValid()) {
        error_ = QStringLiteral("no temporary folder");
        return false;
    }
    stop();
    // Cleared so that nothing announced by an earlier run passes for this one's. savedEnv_ is left
    // alone, as it still holds the values from before the first start.
    env_.clear();
    announcement_.clear();
    process_ = std::make_unique<QProcess>();
    // The server's diagnostics go straight to the test's stderr, so its pipe never fills up.
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_->start(executable(), QStringList{QStringLiteral("--data"), dataDir()} + arguments);
    if (!process_->waitForStarted(kReadyTimeoutMs)) {
        error_ = QStringLiteral("cannot start %1: %2").arg(executable(), process_->errorString());
        return false;
    }
    if (!waitForReady()) return false;
    applyEnvironment();
    return true;
}

// Reads standard output until the ready line, the end of the process or the time limit. A read may
// stop in the middle of a line, so the rest stays in pending until its newline arrives.
bool VoxiloServerFixture::waitForReady() {
    QElapsedTimer clock;
    clock.start();
    QByteArray pending;
    while (clock.elapsed() < kReadyTimeoutMs) {
        // False means either that no output came in time or that the process ended; the state
        // tells the two apart.
        if (!process_->waitForReadyRead(int(kReadyTimeoutMs - clock.elapsed()))) {
            if (process_->state() == QProcess::NotRunning) break;
            continue;
        }
        pending += process_->readAllStandardOutput();
        for (qsizetype end; (end = pending.indexOf('\n')) >= 0; pending.remove(0, end + 1)) {
            const QString line = QString::fromUtf8(pending.left(end)).trimmed();
            if (line == QLatin1String("VOXILO_READY")) return true;
            announcement_ << line;
            // Splits at the first equals sign, so a value may contain more of them:
            // "LINGORA_X=a=b" gives the value "a=b". Other lines stay in the announcement alone.
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            if (line.startsWith(QLatin1String("LINGORA_")) && eq > 0)
                env_.insert(line.left(eq), line.mid(eq + 1));
        }
    }
    error_ = process_->state() == QProcess::NotRunning
                 ? QStringLiteral("voxilo-server exited with code %1 before it was ready")
                       .arg(process_->exitCode())
                 : QStringLiteral("voxilo-server was not ready within %1 ms").arg(kReadyTimeoutMs);
    return false;
}

void VoxiloServerFixture::applyEnvironment() {
    for (auto it = env_.cbegin(); it != env_.cend(); ++it) {
        const QByteArray name = it.key().toUtf8();
        // A restart applies the settings again; without this check it would save the first run's
        // values as the originals.
        if (!savedEnv_.contains(name))
            savedEnv_.insert(name, qEnvironmentVariableIsSet(name.constData())
                                       ? std::optional(qgetenv(name.constData()))
                                       : std::nullopt);
        qputenv(name.constData(), it.value().toUtf8());
    }
}

void VoxiloServerFixture::restoreEnvironment() {
    for (auto it = savedEnv_.cbegin(); it != savedEnv_.cend(); ++it) {
        if (it.value())
            qputenv(it.key().constData(), *it.value());
        else
            qunsetenv(it.key().constData());
    }
    savedEnv_.clear();
}

int VoxiloServerFixture::stop() {
    // A server that has already ended gives the exit code QProcess holds for it, and -1 stands for
    // one that was never launched.
    if (!process_ || process_->state() == QProcess::NotRunning) return process_ ? process_->exitCode() : -1;
    process_->terminate();
    // A crash within the grace period also falls through to -1, since its exit code would mean
    // nothing.
    if (process_->waitForFinished(kStopGraceMs) && process_->exitStatus() == QProcess::NormalExit)
        return process_->exitCode();
    process_->kill();
    process_->waitForFinished(kStopGraceMs);
    return -1;
}

void VoxiloServerFixture::kill() {
    if (!process_ || process_->state() == QProcess::NotRunning) return;
    process_->kill();
    process_->waitForFinished(kStopGraceMs);
}

bool VoxiloServerFixture::isRunning() const {
    return process_ && process_->state() == QProcess::Running;
}

qint64 VoxiloServerFixture::processId() const {
    return isRunning() ? process_->processId() : 0;
}

VoxiloServerFixture::HttpReply VoxiloServerFixture::send(const QString& method, const QString& path,
                                                         const QByteArray& body,
                                                         const QByteArray& contentType) {
    if (!network_) {
        network_ = std::make_unique<QNetworkAccessManager>();
        // A proxy configured on the machine must not get between the test and the loopback server.
        network_->setProxy(QNetworkProxy::NoProxy);
    }
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(httpPort()).arg(path)));
    // Also bounds the event loop below: a timed-out transfer still emits finished.
    request.setTransferTimeout(kHttpTimeoutMs);
    if (!contentType.isEmpty()) request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    if (path.startsWith(QLatin1String("/admin/"))) {
        // Read from the data folder for each admin request, so a token rewritten by a restarted
        // server is picked up.
        if (const QByteArray token = adminToken(); !token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token);
    }
    std::unique_ptr<QNetworkReply> reply(network_->sendCustomRequest(request, method.toLatin1(), body));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The loop is entered only for an unfinished reply; finished would not be emitted a second
    // time to end it.
    if (!reply->isFinished()) loop.exec();
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
}

QByteArray VoxiloServerFixture::adminToken() const {
    QFile file(QDir(dataDir()).filePath(QStringLiteral("admin-token")));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

VoxiloServerFixture::HttpReply VoxiloServerFixture::get(const QString& path) {
    return send(QStringLiteral("GET"), path, {}, {});
}

VoxiloServerFixture::HttpReply VoxiloServerFixture::post(const QString& path, const QByteArray& body,
                                                         const QByteArray& contentType) {
    return send(QStringLiteral("POST"), path, body, contentType);
}

bool VoxiloServerFixture::setFault(const QJsonObject& fault) {
    return post(QStringLiteral("/admin/fault"), QJsonDocument(fault).toJson()).status == 200;
}

bool VoxiloServerFixture::resetFaults() {
    return post(QStringLiteral("/admin/reset"), {}).status == 200;
}

QJsonArray VoxiloServerFixture::faults() {
    // A failed request or unreadable JSON also gives an empty array, so an empty result alone does
    // not prove that no fault is set.
    return QJsonDocument::fromJson(get(QStringLiteral("/admin/faults")).body).array();
}

QJsonArray VoxiloServerFixture::analyticsEvents() {
    return QJsonDocument::fromJson(get(QStringLiteral("/admin/analytics")).body).array();
}

bool VoxiloServerFixture::confirmLogin(const QString& payload, const QString& account) {
    const QUrl url(payload);
    const QString token = url.hasQuery() ? QUrlQuery(url).queryItemValue(QStringLiteral("token")) : payload;
    // The account is made on first use. One that a test added itself must have kTestPassword,
    // because the form below sends that password.
    if (!accounts_.contains(account) && !addAccount(account, QString::fromLatin1(kTestPassword)))
        return false;
    // Encoded because an ampersand or plus sign in a value would change how the form is split or
    // decoded.
    const QByteArray form = "token=" + QUrl::toPercentEncoding(token) +
                            "&account=" + QUrl::toPercentEncoding(account) +
                            "&password=" + QUrl::toPercentEncoding(QString::fromLatin1(kTestPassword));
    return post(QStringLiteral("/login/confirm"), form, "application/x-www-form-urlencoded").status == 200;
}

bool VoxiloServerFixture::addAccount(const QString& name, const QString& password) {
    // The newline ends the password line that the command reads from its standard input.
    const CommandResult made =
        runCommand({QStringLiteral("account"), QStringLiteral("add"), name}, password.toUtf8() + '\n');
    if (made.exitCode != 0) {
        error_ = QStringLiteral("account add %1 failed: %2").arg(name, QString::fromUtf8(made.err));
        return false;
    }
    accounts_ << name;
    return true;
}

VoxiloServerFixture::CommandResult VoxiloServerFixture::runCommand(const QStringList& arguments,
                                                                   const QByteArray& input) const {
    QProcess command;
    // The data option goes last, so that a subcommand such as "account add" stays in front.
    command.start(executable(), arguments + QStringList{QStringLiteral("--data"), dataDir()});
    command.write(input);
    // Ends the input, so a command that reads to its end does not wait for more.
    command.closeWriteChannel();
    CommandResult result;
    if (!command.waitForFinished(kCommandTimeoutMs)) {
        command.kill();
        // Waits for the killed process to be gone before its QProcess is destroyed. The result
        // keeps its default exit code of -1 and no output.
        command.waitForFinished();
        return result;
    }
    result.exitCode = command.exitStatus() == QProcess::NormalExit ? command.exitCode() : -1;
    result.out = command.readAllStandardOutput();
    result.err = command.readAllStandardError();
    return result;
}

} // namespace lingora::test
