/*
 * Brings the whole server process up, runs it and takes it down again. Preparation settles
 * everything that needs no port (data folder, configuration, engines, identity, store, admin
 * token, limits); listening then opens HTTP, gRPC and QUIC in that order, because each step uses
 * ports chosen by the one before. Once all are open, the addresses are printed for whoever started
 * the process, and the event loop serves until it is told to quit. Where an option can come from
 * several places, the command's options win over the configuration file, which wins over the
 * built-in default.
 */
#include "server_app.h"

#include "content/apertium_engine.h"
#include "content/polish_engine.h"
#include "content/test_engine.h"
#include "exposure_warning.h"
#include "http/admin_routes.h"
#include "http/login_pages.h"
#include "http/public_routes.h"
#include "http/web_translation.h"
#include "service_notify.h"
#include "shutdown_signals.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QUuid>

#include <algorithm>
#include <cstdio>

#include <sys/resource.h>

Q_LOGGING_CATEGORY(lcServer, "voxilo.server")

namespace lingora::server {
namespace {

bool isAnyAddress(const QHostAddress& a) {
    return a == QHostAddress::Any || a == QHostAddress::AnyIPv4 || a == QHostAddress::AnyIPv6;
}

bool makeDataFolder(const QString& path, QString* error) {
    if (!QDir().mkpath(path)) {
        *error = QStringLiteral("cannot create the data folder %1").arg(path);
        return false;
    }
    // Applied to a folder that already existed as well: the admin token, among other things, is
    // kept here and is for the owner alone.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return true;
}

qint64 wallClockMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

// A token shared by replicas: long enough that it cannot be guessed, one line of visible text.
constexpr int kMinAdminTokenLength = 32;
constexpr int kMaxAdminTokenLength = 256;

// Returns nothing, with the reason in *error, when the file cannot be read or its content does not
// qualify.
std::optional<QString> readAdminToken(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the admin token file %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    // Two bytes more than the maximum leave room for a line end after a token of 256 characters. A
    // token of 300 is read as 258, which is still over the maximum, so it is refused and not
    // silently cut.
    const QString token = QString::fromLatin1(file.read(kMaxAdminTokenLength + 2)).trimmed();
    // Spaces and line breaks inside the token fail this test, so a file with two lines is refused.
    // Latin-1 turns each byte into one character, which keeps bytes above 0x7f recognisable as not
    // ASCII.
    const bool visible =
        std::all_of(token.begin(), token.end(), [](QChar c) { return c > u' ' && c < u'\x7f'; });
    if (token.size() < kMinAdminTokenLength || token.size() > kMaxAdminTokenLength || !visible) {
        *error = QStringLiteral("the admin token in %1 must be one line of %2 to %3 visible ASCII characters")
                     .arg(path)
                     .arg(kMinAdminTokenLength)
                     .arg(kMaxAdminTokenLength);
        return std::nullopt;
    }
    return token;
}

} // namespace

ServerApp::ServerApp() = default;

// Also covers a start that failed halfway, which is why stop() checks the members that may not
// exist yet.
ServerApp::~ServerApp() {
    stop();
}

// host_ is set first because the later steps build their addresses from it. Listening is not tried
// when preparation fails; *error then holds the reason.
bool ServerApp::start(const ServeOptions& options, QString* error) {
    host_ = options.host;
    return prepare(options, error) && listen(options, error);
}

bool ServerApp::prepare(const ServeOptions& options, QString* error) {
    if (!makeDataFolder(options.dataDir, error)) return false;
    // No path means running without a configuration, which is no error; a path that does not load
    // ends the start.
    if (!options.configPath.isEmpty() && !(config_ = loadServerConfig(options.configPath, error)))
        return false;
    recognizer_ = config_ ? config_->recognizer : RecognizerConfig();
    // Only the kind is replaced; the other recogniser settings still come from the configuration.
    if (!options.recognizer.isEmpty()) recognizer_.kind = options.recognizer;
    if (!checkRecognizer(recognizer_, error) || !chooseEngines(options, error)) return false;
    // Replicas name one certificate in the configuration, so that clients trust them all alike.
    const QString certPath = !options.certPath.isEmpty() ? options.certPath
                             : config_                   ? config_->certPath
                                                         : QString();
    // The key is taken from the same source as the certificate, decided by certPath in both cases.
    // A certificate given as an option is thus not paired with the configuration's key, even when
    // no key option came with it.
    const QString keyPath = !options.certPath.isEmpty() ? options.keyPath
                            : config_                   ? config_->keyPath
                                                        : QString();
    identity_ = certPath.isEmpty() ? loadOrCreateIdentity(options.dataDir, error)
                                   : loadIdentity(certPath, keyPath, error);
    // The store has to be open before the limits below are set up, since they count devices
    // through streamClaims_.
    if (!identity_ || !openStore(options, error) || !prepareAdminToken(options, error)) return false;
    if (config_) {
        for (const Fault& fault : config_->faults)
            faults_.set(fault);
    }
    const StreamLimitSettings limits = config_ ? config_->streamLimits : StreamLimitSettings();
    streamLimits_ = std::make_unique<StreamLimits>(limits);
    // StreamLimits keeps this plain pointer and tickets use it in their destructors, so
    // streamClaims_ must live until the last stream is gone.
    streamLimits_->countDevicesIn(streamClaims_.get(), wallClockMs);
    // Decoding is CPU work: one thread per core, the streams admitted in proportion.
    decoding_.setMaxThreadCount(limits.threads());
    // As many idle recognisers as streams decoded at once; the admitted streams bound the others.
    recognizers_ = std::make_unique<RecognizerPool>(recognizer_, size_t(limits.threads()));
    qCInfo(lcServer) << "recognition:" << limits.threads() << "decoding threads, at most"
                     << streamLimits_->total() << "streams," << streamLimits_->perDevice() << "per device";
    return true;
}

// Opens the database, builds the stores that work on it and registers this process as a replica.
// An error in the first registration ends the start, whereas later renewals only log theirs.
bool ServerApp::openStore(const ServeOptions& options, QString* error) {
    const QString store = !options.store.isEmpty() ? options.store : config_ ? config_->store : QString();
    db_ = Database::openStore(store, options.dataDir, true, error);
    if (!db_) return false;
    devices_ = std::make_unique<DeviceStore>(*db_);
    logins_ = std::make_unique<LoginStore>(*db_);
    accounts_ = std::make_unique<ServerAccounts>(*db_);
    analytics_ = std::make_unique<AnalyticsStore>(*db_);
    // A new id for each run, so a restarted process does not pass for the replica it was before.
    streamClaims_ = std::make_unique<StreamClaims>(*db_, QUuid::createUuid().toString(QUuid::WithoutBraces));
    // Only the SQLite file is cleared. In a shared PostgreSQL store, forgetting everything would
    // wipe the counts of replicas that are still serving.
    try {
        // The data folder's file is this process's alone: streams counted by an earlier run are gone.
        if (db_->kind() == Database::Kind::Sqlite) streamClaims_->forgetAll();
        streamClaims_->renew(wallClockMs());
    } catch (const StoreError& e) {
        *error = QStringLiteral("cannot register with the store: %1").arg(QString::fromUtf8(e.what()));
        return false;
    }
    leaseTimer_.setInterval(int(StreamClaims::kRenewMs));
    // Runs on the event loop, so renewals begin once runServer reaches exec(). An exception is
    // caught here because it must not travel through Qt's event handling; the next tick tries
    // again.
    QObject::connect(&leaseTimer_, &QTimer::timeout, [this] {
        try {
            streamClaims_->renew(wallClockMs());
        } catch (const StoreError& e) {
            qCWarning(lcServer) << "cannot renew this replica's lease in the store:" << e.what();
        }
    });
    leaseTimer_.start();
    if (db_->kind() == Database::Kind::Postgres)
        qCInfo(lcServer).noquote() << "store: PostgreSQL at" << Database::redactedUrl(store) << "as replica"
                                   << streamClaims_->replica();
    return true;
}

// Leaves adminToken_ empty when the admin interface is off. That emptiness is the switch later on:
// listen() adds no admin routes and announce() prints no token.
bool ServerApp::prepareAdminToken(const ServeOptions& options, QString* error) {
    if (!options.admin) {
        QFile::remove(adminTokenPath(options.dataDir)); // a token of an earlier run opens nothing now
        return true;
    }
    const QString file = !options.adminTokenFile.isEmpty() ? options.adminTokenFile
                         : config_                         ? config_->adminTokenFile
                                                           : QString();
    // Without a file the token is made afresh in each run; replicas that must accept the same one
    // name a file.
    if (file.isEmpty()) {
        adminToken_ = makeAdminToken();
    } else {
        const auto shared = readAdminToken(file, error);
        if (!shared) return false;
        adminToken_ = *shared;
    }
    // The token in force is written to the data folder in both cases, made here or shared.
    return writeAdminToken(options.dataDir, adminToken_, error);
}

bool ServerApp::chooseEngines(const ServeOptions& options, QString* error) {
    const QStringList ids = !options.engines.isEmpty() ? options.engines
                            : config_                  ? config_->engines
                                                       : ServerConfig().engines;
    // Must come before the loop, which takes every id other than the Apertium one for the test
    // engine and would not notice a misspelt name.
    if (!checkEngines(ids, error)) return false;
    for (const QString& id : ids) {
        if (id == ServerConfig::kApertiumEngine)
            engines_.add(std::make_unique<ApertiumEngine>());
        else
            engines_.add(std::make_unique<TestTranslationEngine>());
    }
    // Built on the first engine of the list, so the order of the ids decides which one it uses. It
    // is added last because front() needs an engine to be there already, and it holds on to an
    // object that engines_ owns.
    engines_.add(std::make_unique<PolishEngine>(*engines_.all().front()));
    return true;
}

// HTTP first: the QR payload names its port. Its routes go in after gRPC has its ports; no request
// is served before the event loop runs.
bool ServerApp::listen(const ServeOptions& options, QString* error) {
    // The port returned is the one really in use, and 0 stands for failure. urlBase() reads
    // httpPort_, so the context below can be built only after this.
    httpPort_ = http_.start(QHostAddress(host_), options.httpPort,
                            config_ ? config_->httpLimits : ConnectionLimits());
    if (httpPort_ == 0) {
        *error = QStringLiteral("cannot listen for HTTP on %1:%2").arg(host_).arg(options.httpPort);
        return false;
    }
    // The context ties the services to members of this object, such as the pools and stores, so
    // those must outlive rpc_ and quic_.
    rpcContext_.reset(new RpcContext{{faults_, timer_},
                                     *devices_,
                                     *logins_,
                                     engines_,
                                     config_ ? config_->lines : std::nullopt,
                                     config_ ? config_->update : std::nullopt,
                                     urlBase() + QStringLiteral("/login/confirm"),
                                     streamStats_,
                                     *streamLimits_,
                                     *recognizers_,
                                     recognizer_,
                                     decoding_,
                                     requests_,
                                     ocr_,
                                     warmup_});
    rpc_ = std::make_unique<RpcServer>(*rpcContext_);
    if (!rpc_->start(*identity_, host_, options.rpcPort, options.streamPort, error)) return false;
    // Known only now, as a requested port 0 is resolved by the start above. It has to be set
    // before listenQuic(), which hands the same context to the QUIC listener.
    rpcContext_->linePort = rpc_->streamPort();
    listenQuic();
    // Endpoints from the configuration replace this process's own address, for clients that should
    // connect elsewhere, such as to several replicas.
    const QStringList published =
        config_ && config_->rpcEndpoints ? *config_->rpcEndpoints : QStringList{ownRpcEndpoint()};
    addPublicRoutes(http_, *analytics_, published);
    addWebTranslation(http_, engines_, requests_);
    if (!adminToken_.isEmpty()) addAdminRoutes(http_, faults_, *analytics_, streamStats_, adminToken_);
    addLoginPages(http_, *logins_, *accounts_, requests_);
    return true;
}

// QUIC on the same port number as the gRPC lines, over UDP. The lines work over gRPC without it, so
// a listener that cannot start is logged and the server goes on.
void ServerApp::listenQuic() {
    quic_ = std::make_unique<QuicListener>(*rpcContext_);
    QString why;
    // There are three outcomes: false means no listener at all, true with a reason means some line
    // addresses are missing, and true without one means all of them are served.
    if (!quic_->start(*identity_, rpc_->streamPort(), &why)) {
        qCWarning(lcServer).noquote() << "no QUIC listener, the lines serve gRPC only:" << why;
        quic_.reset();
    } else if (!why.isEmpty()) {
        qCWarning(lcServer).noquote()
            << "QUIC serves" << quic_->boundAddresses() << "of" << kLineAddresses << "line addresses:" << why;
    }
}

// How clients reach this process: the listening address, or 127.0.0.1 when it listens everywhere.
QString ServerApp::reachableHost() const {
    const QHostAddress host(host_);
    if (isAnyAddress(host)) return QStringLiteral("127.0.0.1");
    return host.protocol() == QAbstractSocket::IPv6Protocol ? QStringLiteral("[%1]").arg(host_) : host_;
}

// Needs a started rpc_, because the port is the chosen one and not the requested one.
QString ServerApp::ownRpcEndpoint() const {
    return QStringLiteral("%1:%2").arg(reachableHost()).arg(rpc_->rpcPort());
}

QString ServerApp::urlBase() const {
    return QStringLiteral("http://%1:%2").arg(reachableHost()).arg(httpPort_);
}

void ServerApp::announce() const {
    // Goes to stderr, so that stdout carries nothing but the lines of names and values below.
    if (const QString warning = exposureWarning(host_, rpc_->rpcPort(), httpPort_, !adminToken_.isEmpty());
        !warning.isEmpty())
        std::fputs(warning.toUtf8().constData(), stderr);
    const QString http = urlBase();
    // What this process listens on, whatever the configuration publishes to clients.
    QStringList lines;
    for (int i = 1; i <= kLineAddresses; ++i)
        lines << QStringLiteral("127.0.0.%1:%2").arg(i).arg(rpc_->streamPort());
    // VOXILO_READY comes last, so a reader that has seen it has all the other lines too. The probe
    // host is printed without brackets, ::1 and not [::1], because its port has a line of its own.
    const QString text =
        QStringLiteral("LINGORA_TRUSTED_CERT=%1\n").arg(identity_->certificatePath) +
        QStringLiteral("LINGORA_PINNED_FINGERPRINT=%1\n").arg(identity_->fingerprint) +
        QStringLiteral("LINGORA_RPC_ENDPOINTS=%1\n").arg(ownRpcEndpoint()) +
        QStringLiteral("LINGORA_RECOGNITION_LINES=%1\n").arg(lines.join(QLatin1Char(','))) +
        QStringLiteral(
            "LINGORA_REMOTE_CONFIG_URLS=%1/rpc_endpoint.json,http://localhost:%2/rpc_endpoint.json,"
            "%1/remote-config/rpc_endpoint.json\n")
            .arg(http)
            .arg(httpPort_) +
        QStringLiteral("LINGORA_IP_SERVICES=%1/ip,%1/ip/lookup\n").arg(http) +
        QStringLiteral("LINGORA_ANALYTICS_URL=%1/mp/collect\n").arg(http) +
        QStringLiteral("LINGORA_NETWORK_PROBE_URL=%1/echo\n").arg(http) +
        QStringLiteral("LINGORA_GEOIP_URL=%1/geoip\n").arg(http) +
        QStringLiteral("LINGORA_REACH_URL_CN=%1/echo\nLINGORA_REACH_URL_INTL=%1/echo\n").arg(http) +
        QStringLiteral("LINGORA_WEB_TRANSLATE_URL=%1/translate_a/single\n").arg(http) +
        QStringLiteral("LINGORA_NETWORK_PROBE_HOST=%1\nLINGORA_NETWORK_PROBE_PORT=%2\n")
            .arg(QString(reachableHost()).remove(QLatin1Char('[')).remove(QLatin1Char(']')))
            .arg(httpPort_) +
        (adminToken_.isEmpty() ? QString() : QStringLiteral("VOXILO_ADMIN_TOKEN=%1\n").arg(adminToken_)) +
        QStringLiteral("VOXILO_READY\n");
    std::fputs(text.toUtf8().constData(), stdout);
    // Into a pipe, stdout is buffered in blocks; without the flush a waiting parent process might
    // not see the ready line while the server runs.
    std::fflush(stdout);
    // Not fatal: the server serves all the same; systemd reports the start as failed after its time-out.
    if (QString error; !notifyServiceReady(&error))
        std::fprintf(stderr, "voxilo-server: %s\n", qPrintable(error));
}

// The order matters: first the sources of new work are closed, then the pools run dry, and only
// then do the timers and the store registration go. runServer calls this and the destructor calls
// it again, so it has to bear a second run.
void ServerApp::stop() {
    // Closing tells QUIC clients at once; their answers still being decoded are dropped.
    quic_.reset();
    if (rpc_) rpc_->shutdown();
    // Jobs still running finish their calls' last work; the calls are gone once they are done.
    decoding_.waitForDone();
    // Pool jobs use the services inside rpc_ and the engines, so they must be done before any of
    // those are destroyed.
    requests_.waitForDone();
    timer_.stop();
    // Renewal ends before leave(), so that no later tick registers the replica again.
    leaseTimer_.stop();
    // Null when the start failed before the store was open.
    if (streamClaims_) {
        try {
            streamClaims_->leave();
        } catch (const StoreError& e) {
            qCWarning(lcServer) << "cannot leave the store; this replica's lease runs out instead:"
                                << e.what();
        }
    }
}

// Every connection (HTTP, gRPC, QUIC) takes a descriptor; the soft limit a shell starts with (often
// 1024) is far below what the system allows this process, so the server takes all it may.
static void raiseDescriptorLimit() {
    rlimit limit{};
    // Nothing to do when the limit cannot be read or already stands at its maximum.
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    const rlim_t before = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    // Raising the soft limit up to the hard one needs no privilege. With 1024 and 524288 the
    // process may then hold 524288 descriptors; if the call fails, the server goes on with the
    // 1024.
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
        qCWarning(lcServer) << "cannot raise the open file limit from" << qulonglong(before);
}

// Expects the caller to have created the QCoreApplication. Returns 1 when the start fails,
// otherwise the exit code of the event loop.
int runServer(const ServeOptions& options) {
    // Done before anything is opened, so that the listeners start under the raised limit.
    raiseDescriptorLimit();
    ServerApp server;
    QString error;
    if (!server.start(options, &error)) {
        std::fprintf(stderr, "voxilo-server: %s\n", qPrintable(error));
        return 1;
    }
    // Set up before the ready line goes out, so that whoever waits for that line can end the
    // server by signal from then on.
    quitOnTerminationSignals();
    server.announce();
    qCInfo(lcServer) << "serving; data in" << options.dataDir;
    const int rc = QCoreApplication::exec();
    // Called here and not left to the destructor, so that "stopped" is logged after everything has
    // shut down.
    server.stop();
    qCInfo(lcServer) << "stopped";
    return rc;
}

} // namespace lingora::server
