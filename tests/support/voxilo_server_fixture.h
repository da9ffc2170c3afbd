// Runs voxilo-server as a child process on free loopback ports with a private data folder, and hands
// its LINGORA_* settings to this process so that the client under test talks to it.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace lingora::test {

class VoxiloServerFixture {
  public:
    struct HttpReply {
        int status = 0; // 0 when no answer came
        QByteArray body;
    };
    struct CommandResult {
        int exitCode = -1; // -1 when it did not finish in time
        QByteArray out;
        QByteArray err;
    };

    VoxiloServerFixture();
    ~VoxiloServerFixture();
    VoxiloServerFixture(const VoxiloServerFixture&) = delete;
    VoxiloServerFixture& operator=(const VoxiloServerFixture&) = delete;

    // Starts the server (extra arguments such as --config FILE) and waits for it to be ready. Unless
    // the arguments say otherwise it gets the script recogniser and the engines
    // voxilo-test,apertium, so that answers do not depend on a speech model, and (unless
    // setAdmin(false) came first) the admin routes, which the helpers below drive with its token.
    bool start(const QStringList& extraArguments = {});
    void setAdmin(bool on) { admin_ = on; }
    // The admin token the server wrote into its data folder; empty when there is none.
    QByteArray adminToken() const;
    // Stops the server and starts it again with the same data folder, ports and arguments.
    bool restart();
    // SIGTERM, then kill when it does not end in time; the exit code, -1 when killed or not running.
    int stop();
    // Kills the server at once (SIGKILL), as a crash would: it tells no client goodbye.
    void kill();
    bool isRunning() const;
    // The server's process id; 0 when it is not running.
    qint64 processId() const;
    QString lastError() const { return error_; }

    QString env(const QString& name) const { return env_.value(name); }
    // The lines printed before VOXILO_READY, in order.
    const QStringList& announcement() const { return announcement_; }
    const QMap<QString, QString>& environment() const { return env_; }
    quint16 httpPort() const;
    quint16 rpcPort() const;
    quint16 streamPort() const;
    QString rpcEndpoint() const { return env(QStringLiteral("LINGORA_RPC_ENDPOINTS")); }
    QString dataDir() const;

    bool setFault(const QJsonObject& fault);
    bool resetFaults();
    // The knobs in force, each with the calls it has left.
    QJsonArray faults();
    QJsonArray analyticsEvents();
    // Confirms a pending QR login the way its web page does; payload is the QR text or its token. The
    // account signs in with kTestPassword, made for it first when this fixture has not made it yet.
    bool confirmLogin(const QString& payload, const QString& account = QStringLiteral("demo"));
    // `voxilo-server account add NAME`, the password on its standard input.
    bool addAccount(const QString& name, const QString& password);
    static constexpr char kTestPassword[] = "test-password";

    HttpReply get(const QString& path);
    HttpReply post(const QString& path, const QByteArray& body,
                   const QByteArray& contentType = QByteArrayLiteral("application/json"));
    // Runs the server binary with these arguments and --data <dataDir>, to completion.
    CommandResult runCommand(const QStringList& arguments, const QByteArray& input = {}) const;

    static QString executable();

  private:
    bool launch(const QStringList& arguments);
    bool waitForReady();
    void applyEnvironment();
    void restoreEnvironment();
    HttpReply send(const QString& method, const QString& path, const QByteArray& body,
                   const QByteArray& contentType);

    QTemporaryDir root_;
    std::unique_ptr<QProcess> process_;
    QStringList extraArguments_;
    QMap<QString, QString> env_;
    QStringList announcement_;
    QMap<QByteArray, std::optional<QByteArray>> savedEnv_;
    std::unique_ptr<QNetworkAccessManager> network_;
    QString error_;
    bool admin_ = true;
    QStringList accounts_; // made by this fixture
};

} // namespace lingora::test
