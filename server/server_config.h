// What the server offers that an operator may change: lines, RPC endpoints, the update offer, faults,
// the recogniser, the translation engines.
#pragma once

#include "http/request_size_guard.h"
#include "recognition/recognizer.h"
#include "rpc/faults.h"
#include "rpc/stream_limits.h"

#include <QStringList>

#include <optional>
#include <vector>

namespace lingora::server {

struct RecognitionLine {
    QString name;
    QString endpoint; // host:port
};

struct UpdateOffer {
    QString version; // "1.2.0" or "1.2.0:7" (version and build)
    QString url;
    QString title;
    QString description;
    int force = 0;
};

struct ServerConfig {
    std::optional<std::vector<RecognitionLine>> lines;
    std::optional<QStringList> rpcEndpoints;
    std::optional<UpdateOffer> update;
    std::vector<Fault> faults;
    RecognizerConfig recognizer;
    // "limits": how much one client may take of the server.
    StreamLimitSettings streamLimits;
    ConnectionLimits httpLimits;
    // Engine ids in the order the engine list offers them; the first is the default and serves the
    // polish feature too.
    QStringList engines = {kApertiumEngine};
    // What replicas share: the store (a postgresql:// URL), the admin token's file and the TLS
    // identity, so that one trusted certificate or pinned fingerprint serves them all.
    QString store;
    QString adminTokenFile;
    QString certPath;
    QString keyPath;

    static const QString kApertiumEngine;
    static const QString kTestEngine;
};

// Checks a list of engine ids; the reason in *error.
bool checkEngines(const QStringList& engines, QString* error);

// Reads the JSON configuration file; nullopt with the reason in *error.
std::optional<ServerConfig> loadServerConfig(const QString& path, QString* error);

} // namespace lingora::server
