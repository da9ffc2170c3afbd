// The command line: serving (the default) or confirming a pending login.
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
};

struct ConfirmOptions {
    QString payload; // the confirmation URL or its token
    QString dataDir;
    QString account = QStringLiteral("demo");
};

struct CommandLine {
    enum class Kind { Serve, Confirm, Help } kind = Kind::Serve;
    ServeOptions serve;
    ConfirmOptions confirm;
};

// nullopt with the reason in *error; arguments[0] is the program.
std::optional<CommandLine> parseCommandLine(const QStringList& arguments, QString* error);
QString usageText();

} // namespace lingora::server
