// A private PulseAudio server for tests that capture or play real sound: its own socket and
// folders in a temporary directory, so nothing of the user's sound setup is touched.
#pragma once

#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>
#include <sys/prctl.h>

namespace lingora::test {

// A PulseAudio daemon of our own on a socket in a temporary folder, with the given modules loaded;
// killed when the object goes, and with the test process.
class PulseDaemon {
  public:
    explicit PulseDaemon(const QStringList& modules) {
        const QString binary = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (binary.isEmpty()) {
            error_ =
                QStringLiteral("pulseaudio is not installed; scripts/setup installs the packages the tests "
                               "need (scripts/packages.txt)");
            return;
        }
        const QDir root(dir_.path());
        for (const char* sub : {"home", "run", "state", "config"})
            root.mkpath(QLatin1String(sub));
        QFile::setPermissions(root.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        socket_ = root.filePath(QStringLiteral("native"));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", root.filePath("home"));
        env.insert("XDG_RUNTIME_DIR", root.filePath("run"));
        env.insert("PULSE_RUNTIME_PATH", root.filePath("run"));
        env.insert("PULSE_STATE_PATH", root.filePath("state"));
        env.insert("XDG_CONFIG_HOME", root.filePath("config"));
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + root.filePath("no-bus"));
        env.remove("PULSE_SERVER");
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        QStringList args = {"-n",
                            "--daemonize=no",
                            "--system=false",
                            "--exit-idle-time=-1",
                            "--use-pid-file=false",
                            "--realtime=false",
                            "--high-priority=false",
                            "--log-target=stderr",
                            "--log-level=warning",
                            "-L",
                            "module-native-protocol-unix auth-anonymous=1 socket=" + socket_};
        for (const QString& m : modules)
            args << "-L" << m;
        process_.start(binary, args);
        if (!process_.waitForStarted(5000)) {
            error_ = "pulseaudio did not start: " + process_.errorString();
            return;
        }
        // The socket file appears before the server listens on it: wait until a connection succeeds.
        const auto listening = [this] {
            QLocalSocket probe;
            probe.connectToServer(socket_);
            return probe.waitForConnected(200) || process_.state() != QProcess::Running;
        };
        if (!waitUntil(listening, 10'000) || process_.state() != QProcess::Running) {
            error_ = "pulseaudio did not open its socket: " + QString::fromLocal8Bit(process_.readAll());
            return;
        }
        // Every client of this process (the recorder included) talks to this server.
        savedServer_ = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", server().toUtf8());
        ok_ = true;
    }

    ~PulseDaemon() {
        kill();
        if (ok_) qputenv("PULSE_SERVER", savedServer_);
    }

    bool ok() const { return ok_; }
    const QString& error() const { return error_; }
    QString server() const { return "unix:" + socket_; }

    // Runs a pulse client tool (pactl, paplay) against this server; its exit code.
    int tool(const QString& program, const QStringList& args, qint64 limitMs = 10'000) const {
        QProcess p;
        p.start(program, args);
        if (!p.waitForStarted(5000)) return -1;
        waitUntil([&] { return p.state() == QProcess::NotRunning; }, limitMs);
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(2000);
            return -1;
        }
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    void kill() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(3000)) {
            process_.kill();
            process_.waitForFinished(3000);
        }
    }

  private:
    QTemporaryDir dir_;
    QString socket_;
    QProcess process_;
    QByteArray savedServer_;
    QString error_;
    bool ok_ = false;
};

} // namespace lingora::test
