/*
 * Turns the program's arguments into a CommandLine value that names the command to run and carries
 * its options, or into nullopt with a message for the user. parseCommandLine parses once, checks a
 * given store URL, then picks the kind: help wins over version, and both win over the positional
 * words confirm and account. With no positional words the server runs, and only then does
 * readServe look at the serving options. Failures are written to *error without a null check, so
 * callers must pass a valid pointer.
 */
#include "command_line.h"

#include "store/database.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QStandardPaths>

namespace lingora::server {
namespace {

// The options are shared objects, so that parseCommandLine registers and the readers look up the
// same definition. One with a value name, such as DIR here, takes an argument; one without, such
// as kAdmin, is a plain switch.
const QCommandLineOption kData(QStringLiteral("data"), QStringLiteral("Data folder."), QStringLiteral("DIR"));
const QCommandLineOption kHost(QStringLiteral("host"), QStringLiteral("Address to listen on."),
                               QStringLiteral("ADDR"));
const QCommandLineOption kRpcPort(QStringLiteral("rpc-port"), QStringLiteral("gRPC port."),
                                  QStringLiteral("PORT"));
const QCommandLineOption kHttpPort(QStringLiteral("http-port"), QStringLiteral("HTTP port."),
                                   QStringLiteral("PORT"));
const QCommandLineOption kStreamPort(QStringLiteral("stream-port"), QStringLiteral("Recognition line port."),
                                     QStringLiteral("PORT"));
const QCommandLineOption kCert(QStringLiteral("cert"), QStringLiteral("PEM certificate."),
                               QStringLiteral("FILE"));
const QCommandLineOption kKey(QStringLiteral("key"), QStringLiteral("PEM private key."),
                              QStringLiteral("FILE"));
const QCommandLineOption kConfig(QStringLiteral("config"), QStringLiteral("JSON configuration."),
                                 QStringLiteral("FILE"));
const QCommandLineOption kRecognizer(QStringLiteral("recognizer"),
                                     QStringLiteral("Speech recogniser: pocketsphinx or script."),
                                     QStringLiteral("KIND"));
const QCommandLineOption kEngines(QStringLiteral("engines"),
                                  QStringLiteral("Translation engines, comma-separated, the default first."),
                                  QStringLiteral("IDS"));
const QCommandLineOption kAdmin(QStringLiteral("admin"),
                                QStringLiteral("Serve the admin routes, behind the token printed at start."));
const QCommandLineOption kAdminTokenFile(QStringLiteral("admin-token-file"),
                                         QStringLiteral("File holding the admin token (shared by replicas)."),
                                         QStringLiteral("FILE"));
const QCommandLineOption kStore(QStringLiteral("store"),
                                QStringLiteral("postgresql:// URL of the store replicas share."),
                                QStringLiteral("URL"));
const QCommandLineOption kAccount(QStringLiteral("account"), QStringLiteral("Account to confirm as."),
                                  QStringLiteral("NAME"));
const QCommandLineOption kHelp({QStringLiteral("h"), QStringLiteral("help")},
                               QStringLiteral("Show this help."));
const QCommandLineOption kVersion(QStringLiteral("version"), QStringLiteral("Show the version."));

// Leaves *port alone when the option is absent, so the default from ServeOptions stays. False
// means *error is set.
bool readPort(const QCommandLineParser& parser, const QCommandLineOption& option, quint16* port,
              QString* error) {
    if (!parser.isSet(option)) return true;
    bool ok = false;
    const uint value = parser.value(option).toUInt(&ok);
    // toUInt fails on an empty value, letters and negative numbers, but accepts 70000, which the
    // cast below would turn into 4464; hence the range test. Port 0 passes.
    if (!ok || value > 65535) {
        *error =
            QStringLiteral("--%1 must be a port number from 0 to 65535").arg(option.names().constFirst());
        return false;
    }
    *port = quint16(value);
    return true;
}

// Fills *o field by field and stops at the first bad option, so after false it may be half
// written; parseCommandLine then drops it.
bool readServe(const QCommandLineParser& parser, ServeOptions* o, QString* error) {
    if (parser.isSet(kHost)) {
        // QHostAddress reads only numeric addresses and would be null for localhost, so that one
        // name is translated first. Other host names are refused.
        o->host = parser.value(kHost) == QLatin1String("localhost") ? QStringLiteral("127.0.0.1")
                                                                    : parser.value(kHost);
        if (QHostAddress(o->host).isNull()) {
            *error = QStringLiteral("--host must be an IP address");
            return false;
        }
    }
    // True when exactly one of the two is given. With neither, both paths stay empty, as value()
    // gives an empty string for an option that is not set.
    if (parser.isSet(kCert) != parser.isSet(kKey)) {
        *error = QStringLiteral("--cert and --key go together");
        return false;
    }
    o->certPath = parser.value(kCert);
    o->keyPath = parser.value(kKey);
    o->configPath = parser.isSet(kConfig) ? parser.value(kConfig) : defaultConfigFile();
    o->recognizer = parser.value(kRecognizer);
    o->admin = parser.isSet(kAdmin);
    o->adminTokenFile = parser.value(kAdminTokenFile);
    o->store = parser.value(kStore);
    // Empty means no override, so it passes. The comparison is case-sensitive: Script would be
    // refused.
    if (!o->recognizer.isEmpty() && o->recognizer != QLatin1String("pocketsphinx") &&
        o->recognizer != QLatin1String("script")) {
        *error = QStringLiteral("--recognizer must be pocketsphinx or script");
        return false;
    }
    if (parser.isSet(kEngines)) {
        // "apertium, voxilo-test," gives two ids: the empty part after the last comma is dropped
        // and the space before the second is trimmed. Order is kept, as the first id is the
        // default. A lone comma leaves nothing and is refused below.
        o->engines = parser.value(kEngines).split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (QString& id : o->engines)
            id = id.trimmed();
        if (o->engines.isEmpty()) {
            *error = QStringLiteral("--engines needs at least one engine id");
            return false;
        }
    }
    // The && stops at the first bad port, so a later one cannot overwrite its message.
    return readPort(parser, kRpcPort, &o->rpcPort, error) &&
           readPort(parser, kHttpPort, &o->httpPort, error) &&
           readPort(parser, kStreamPort, &o->streamPort, error);
}

QString dataFolder(const QCommandLineParser& parser) {
    const QString dir = parser.isSet(kData)
                            ? parser.value(kData)
                            : QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                                  QStringLiteral("/voxilo-server");
    // A relative --data is resolved against the current directory now, so later use does not
    // depend on it. The folder itself is neither checked nor created here.
    return QDir(dir).absolutePath();
}

} // namespace

QString defaultConfigFile() {
    // The installed user service runs without arguments: its settings live in the user's own
    // configuration folder, read when the file is there and otherwise left to the built-in defaults.
    const QString file = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                         QStringLiteral("/voxilo-server/config.json");
    return QFileInfo::exists(file) ? file : QString();
}

std::optional<CommandLine> parseCommandLine(const QStringList& arguments, QString* error) {
    QCommandLineParser parser;
    parser.addOptions({kData, kHost, kRpcPort, kHttpPort, kStreamPort, kCert, kKey, kConfig, kRecognizer,
                       kEngines, kAdmin, kAdminTokenFile, kStore, kAccount, kHelp, kVersion});
    // parse() only reports an unknown option or a missing value, whereas process() would print the
    // message and exit the program itself.
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return std::nullopt;
    }
    // Comes ahead of the choice of command, so a bad URL is refused even together with --help.
    if (parser.isSet(kStore) && !Database::isPostgresUrl(parser.value(kStore))) {
        *error = QStringLiteral("--store must be a postgresql:// URL");
        return std::nullopt;
    }
    // Starts as Kind::Serve, which is why the serving branch at the end sets no kind.
    CommandLine out;
    // The words that are not options, without the program name. On an empty list value(0) gives an
    // empty string, where rest[0] would be out of range.
    const QStringList rest = parser.positionalArguments();
    if (parser.isSet(kHelp)) {
        out.kind = CommandLine::Kind::Help;
    } else if (parser.isSet(kVersion)) {
        out.kind = CommandLine::Kind::Version;
    } else if (rest.value(0) == QLatin1String("confirm")) {
        if (rest.size() != 2) {
            *error = QStringLiteral("confirm takes one argument: the confirmation URL or its token");
            return std::nullopt;
        }
        out.kind = CommandLine::Kind::Confirm;
        // Filled by position, in the order of ConfirmOptions: payload, data folder, account,
        // store. Without --account the name is the default already held in out.confirm, read
        // before the assignment replaces it.
        out.confirm = {rest[1], dataFolder(parser),
                       parser.isSet(kAccount) ? parser.value(kAccount) : out.confirm.account,
                       parser.value(kStore)};
    } else if (rest.value(0) == QLatin1String("account")) {
        // The size is tested first, so rest[1] is read only when three words are there.
        if (rest.size() != 3 || rest[1] != QLatin1String("add")) {
            *error = QStringLiteral("account takes: add NAME");
            return std::nullopt;
        }
        out.kind = CommandLine::Kind::Account;
        out.account = {rest[2], dataFolder(parser), parser.value(kStore)};
    } else if (!rest.isEmpty()) {
        *error = QStringLiteral("unknown command \"%1\"").arg(rest[0]);
        return std::nullopt;
    } else {
        out.serve.dataDir = dataFolder(parser);
        if (!readServe(parser, &out.serve, error)) return std::nullopt;
    }
    return out;
}

QString usageText() {
    // The host and ports shown repeat the defaults in ServeOptions and must be changed together
    // with them.
    return QStringLiteral(
        "usage: voxilo-server [--data DIR] [--host 127.0.0.1] [--rpc-port 36247] [--http-port 36248]\n"
        "                     [--stream-port 36249] [--cert FILE --key FILE] [--config FILE]\n"
        "                     [--recognizer pocketsphinx|script] [--engines apertium,voxilo-test] [--admin]\n"
        "                     [--admin-token-file FILE] [--store postgresql://...]\n"
        "       voxilo-server confirm <confirmation URL or token> [--data DIR] [--account NAME] [--store "
        "URL]\n"
        "       voxilo-server account add NAME [--data DIR] [--store URL]   (asks for the password; reads it "
        "from\n"
        "                     standard input when that is not a terminal)\n"
        "       voxilo-server --help | --version\n"
        "Sign-ins are confirmed on the web page the QR code opens, with an account made by\n"
        "`account add` and its password, or on this machine with `confirm`.\n"
        "Port 0 picks a free port. The data folder defaults to $XDG_DATA_HOME/voxilo-server, the\n"
        "configuration file to $XDG_CONFIG_HOME/voxilo-server/config.json when that file exists.\n"
        "--recognizer and --engines override the configuration file; by default speech is recognised\n"
        "with PocketSphinx and translated with Apertium.\n"
        "--admin serves the /admin/ routes (fault knobs, recorded analytics, stream counters) to requests\n"
        "with \"Authorization: Bearer TOKEN\", the token printed at start as VOXILO_ADMIN_TOKEN and kept in\n"
        "the data folder's admin-token file; --admin-token-file takes it from a file instead, so that\n"
        "replicas share one.\n"
        "--store keeps accounts, devices, sign-ins and stream counts in a PostgreSQL database that several\n"
        "replicas share (the configuration file's \"store\" does the same); by default they stay in the\n"
        "data folder's SQLite file. Put the password in a passfile (?passfile=FILE), not in the URL.\n");
}

} // namespace lingora::server
