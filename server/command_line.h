// The command line: serving (the default), confirming a pending login or adding a sign-in account.
#pragma once

#include <QStringList>

#include <optional>

namespace lingora::server {

struct ServeOptions {
    QString dataDir;
    QString host = QStringLiteral("127.0.0.1");
    quint16 rpcPort = 36247;
    quint16 httpPort = 36248;
    quint16 streamPort = 36249;
    QString certPath;
    QString keyPath;
    QString configPath;
    // Override the configuration file: the recogniser's kind, and the translation engines.
    QString recognizer;
    QStringList engines;
    // Serves the admin routes (fault knobs, recorded analytics, stream counters) behind a token.
    bool admin = false;
    // A file holding the admin token, shared by replicas; empty: a new random token each start.
    QString adminTokenFile;
    // A postgresql:// URL shared by replicas; empty: the SQLite file in the data folder.
    QString store;
};

struct ConfirmOptions {
    QString payload; // the confirmation URL or its token
    QString dataDir;
    QString account = QStringLiteral("demo");
    QString store;
};

// `account add NAME`: an account that may confirm sign-ins on the web page, with a password.
struct AccountOptions {
    QString name;
    QString dataDir;
    QString store;
};

struct CommandLine {
    enum class Kind { Serve, Confirm, Account, Help, Version } kind = Kind::Serve;
    ServeOptions serve;
    ConfirmOptions confirm;
    AccountOptions account;
};

// nullopt with the reason in *error; arguments[0] is the program.
std::optional<CommandLine> parseCommandLine(const QStringList& arguments, QString* error);
QString usageText();
// $XDG_CONFIG_HOME/voxilo-server/config.json when it exists, else empty: the configuration read when
// --config is not given.
QString defaultConfigFile();

} // namespace lingora::server
