// Running as the installed user service: the configuration file found without arguments, the
// version, and the readiness message systemd waits for.
#include "command_line.h"
#include "service_notify.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <gtest/gtest.h>

namespace lingora::server {
namespace {

// Sets an environment variable for one test and restores it afterwards.
class ScopedEnv {
  public:
    // The old state is read in the initialiser list, before the body overwrites it. had_ is kept
    // apart from old_ because qgetenv gives an empty array both for an unset variable and for one
    // set to nothing, and the destructor must tell them apart.
    ScopedEnv(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        qputenv(name, value);
    }
    ~ScopedEnv() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

  private:
    // Only the pointer is kept, so the name must outlive the object, as a string literal does.
    const char* name_;
    bool had_;
    QByteArray old_;
};

std::optional<CommandLine> parse(QStringList args) {
    QString error;
    args.prepend(QStringLiteral("voxilo-server"));
    auto out = parseCommandLine(args, &error);
    EXPECT_TRUE(out) << error.toStdString();
    return out;
}

TEST(ServiceCommandLine, ReadsTheUsersConfigurationFileOnlyWhenItExists) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Pointing at an empty folder keeps the real configuration of whoever runs the test out of the
    // result.
    ScopedEnv config("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
    EXPECT_EQ(parse({})->serve.configPath, QString()); // no file: the built-in defaults

    const QString file = dir.filePath(QStringLiteral("voxilo-server/config.json"));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("voxilo-server")));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{}");
    f.close();
    EXPECT_EQ(parse({})->serve.configPath, file);
    // An explicit file wins over the user's.
    EXPECT_EQ(parse({QStringLiteral("--config"), QStringLiteral("/etc/other.json")})->serve.configPath,
              QStringLiteral("/etc/other.json"));
}

TEST(ServiceCommandLine, VersionIsACommandOfItsOwn) {
    EXPECT_EQ(parse({QStringLiteral("--version")})->kind, CommandLine::Kind::Version);
    EXPECT_NE(usageText().indexOf(QStringLiteral("--version")), -1);
}

// A datagram socket standing in for systemd's notification socket.
class NotifySocket {
  public:
    explicit NotifySocket(const QByteArray& address) {
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::memcpy(a.sun_path, address.constData(), size_t(address.size()));
        if (address.startsWith('@')) a.sun_path[0] = '\0';
        // The length counts the address bytes alone, because in an abstract name every counted
        // byte is part of the name. "@abc" becomes a NUL followed by "abc", four bytes after the
        // offset; a trailing NUL would make it a different name.
        bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&a),
                      socklen_t(offsetof(sockaddr_un, sun_path) + size_t(address.size()))) == 0;
    }
    ~NotifySocket() { close(fd_); }
    bool bound() const { return bound_; }
    QByteArray receive() const {
        char buffer[256];
        // Does not wait, so a message that was never sent shows up as an empty array instead of
        // hanging the test.
        const ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        return n < 0 ? QByteArray() : QByteArray(buffer, int(n));
    }

  private:
    int fd_ = -1;
    bool bound_ = false;
};

TEST(ServiceNotify, TellsSystemdTheServerIsReady) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray path = dir.filePath(QStringLiteral("notify")).toLocal8Bit();
    // Abstract names live outside the temporary folder, so the process id keeps two simultaneous
    // runs from claiming the same one.
    const QByteArray abstract = "@voxilo-notify-test-" + QByteArray::number(getpid());
    for (const QByteArray& address : {path, abstract}) {
        NotifySocket systemd(address);
        ASSERT_TRUE(systemd.bound()) << address.constData();
        ScopedEnv env("NOTIFY_SOCKET", address);
        QString error;
        EXPECT_TRUE(notifyServiceReady(&error)) << error.toStdString();
        EXPECT_EQ(systemd.receive(), QByteArray("READY=1")) << address.constData();
    }
}

TEST(ServiceNotify, RunByHandItSendsNothingAndABadAddressIsAnError) {
    {
        ScopedEnv env("NOTIFY_SOCKET", QByteArray());
        // ScopedEnv can only set a value; removing it here makes the variable truly absent, and
        // the destructor still restores what was there before.
        qunsetenv("NOTIFY_SOCKET");
        QString error;
        EXPECT_TRUE(notifyServiceReady(&error));
    }
    // The first is neither an absolute path nor an abstract name, the second has no socket behind
    // it, and the third, at 200 bytes, exceeds the 108 that sun_path holds on Linux.
    for (const QByteArray& bad :
         {QByteArray("relative/socket"), QByteArray("/nonexistent/voxilo/notify"), QByteArray(200, '/')}) {
        ScopedEnv env("NOTIFY_SOCKET", bad);
        QString error;
        EXPECT_FALSE(notifyServiceReady(&error)) << bad.constData();
        EXPECT_FALSE(error.isEmpty());
    }
}

} // namespace
} // namespace lingora::server
