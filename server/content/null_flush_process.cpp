#include "null_flush_process.h"

#include <QFile>
#include <QLoggingCategory>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

Q_LOGGING_CATEGORY(lcNullFlush, "voxilo.translator")

namespace lingora::server {
namespace {

using Clock = std::chrono::steady_clock;

std::runtime_error failure(const QString& what) {
    return std::runtime_error(what.toStdString());
}

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

NullFlushProcess::NullFlushProcess(QStringList command) : command_(std::move(command)) {}

NullFlushProcess::~NullFlushProcess() {
    std::lock_guard lock(mutex_);
    stopLocked();
}

pid_t NullFlushProcess::pid() const {
    std::lock_guard lock(mutex_);
    return pid_;
}

int NullFlushProcess::starts() const {
    std::lock_guard lock(mutex_);
    return starts_;
}

QByteArray NullFlushProcess::request(const QByteArray& input, int timeoutMs) {
    QByteArray message = input;
    message.replace('\0', ' ');
    message.append('\0');
    std::lock_guard lock(mutex_);
    for (;;) {
        const bool fresh = pid_ < 0;
        if (fresh) startLocked();
        QByteArray answer;
        switch (exchangeLocked(message, timeoutMs, answer)) {
        case Outcome::answered:
            return answer;
        case Outcome::timedOut:
            stopLocked();
            throw failure(QStringLiteral("no answer within %1 s").arg(timeoutMs / 1000.0));
        case Outcome::died:
            stopLocked();
            if (fresh) throw failure(QStringLiteral("%1 ended without answering").arg(command_.value(0)));
            // It had died since the last request (or while idle): once more with a fresh one.
            qCWarning(lcNullFlush) << command_.value(0) << "had ended; starting it again";
            break;
        }
    }
}

NullFlushProcess::Outcome NullFlushProcess::exchangeLocked(const QByteArray& message, int timeoutMs,
                                                           QByteArray& answer) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    qsizetype sent = 0;
    char buffer[16 * 1024];
    // Reading while writing: a process may answer part of a long text before it has read the rest,
    // and would stop reading once its output is full.
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return Outcome::timedOut;
        pollfd p{fd_, short(POLLIN | (sent < message.size() ? POLLOUT : 0)), 0};
        const int ready = ::poll(&p, 1, int(left.count()));
        if (ready < 0) {
            if (errno == EINTR) continue;
            throw failure(QStringLiteral("waiting for the translator failed: %1").arg(systemError(errno)));
        }
        if (ready == 0) continue;
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) return Outcome::died;
            answer.append(buffer, n);
            const qsizetype end = answer.indexOf('\0');
            if (end >= 0) {
                if (end + 1 != answer.size() || sent < message.size()) {
                    // More than one answer to one request: what follows belongs to nobody, and the
                    // next request would get it. A fresh process starts in step.
                    qCWarning(lcNullFlush) << command_.value(0) << "answered out of step; restarting it";
                    stopLocked();
                }
                answer.truncate(end);
                return Outcome::answered;
            }
            if (answer.size() > kMaxAnswerBytes) {
                stopLocked();
                throw failure(QStringLiteral("the answer exceeds %1 MB").arg(kMaxAnswerBytes >> 20));
            }
            continue;
        }
        if (p.revents & POLLOUT) {
            const ssize_t n = ::send(fd_, message.constData() + sent, size_t(message.size() - sent),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n < 0) return Outcome::died; // EPIPE, ECONNRESET: nobody reads any more
            sent += n;
        }
    }
}

void NullFlushProcess::startLocked() {
    if (command_.isEmpty()) throw failure(QStringLiteral("no translator command"));
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        throw failure(QStringLiteral("cannot connect to the translator: %1").arg(systemError(errno)));
    std::vector<QByteArray> args;
    for (const QString& a : command_)
        args.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copies: the process gets the socket as input and output.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group, so that ending it ends every program of its pipeline; default signal
    // handling, so that a pipeline stage whose reader is gone ends instead of spinning.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int error = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(fds[1]);
    if (error != 0) {
        ::close(fds[0]);
        throw failure(QStringLiteral("cannot start %1: %2").arg(command_.value(0), systemError(error)));
    }
    pid_ = pid;
    fd_ = fds[0];
    ++starts_;
}

void NullFlushProcess::stopLocked() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (pid_ > 0) {
        ::kill(-pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    pid_ = -1;
}

} // namespace lingora::server
