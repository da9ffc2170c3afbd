// A translator process kept alive between requests: each request is written to its input ended by
// a NUL byte, and its answer is what it writes up to the next NUL (Apertium's null-flush mode). One
// request at a time; a process that has died is started again for the next request.
#pragma once

#include <QByteArray>
#include <QStringList>

#include <mutex>
#include <sys/types.h>

namespace lingora::server {

class NullFlushProcess {
  public:
    // An answer longer than this ends the process: a translation is about as long as its text.
    static constexpr qsizetype kMaxAnswerBytes = 4 * 1024 * 1024;

    // The program and its arguments; nothing starts before the first request.
    explicit NullFlushProcess(QStringList command);
    ~NullFlushProcess();
    NullFlushProcess(const NullFlushProcess&) = delete;
    NullFlushProcess& operator=(const NullFlushProcess&) = delete;

    // Thread-safe; requests are answered one after the other. A NUL inside the request would end
    // it early and shift every later answer by one, so it goes out as a space. Throws
    // std::runtime_error when the process does not start, dies on the request (after one fresh
    // start for a process that had died before it), or gives no answer within timeoutMs; a process
    // that timed out is ended, so that its late answer cannot be taken for the next request's.
    QByteArray request(const QByteArray& input, int timeoutMs);

    // The running process, -1 when none (tests end it from outside).
    pid_t pid() const;
    // Processes started so far.
    int starts() const;

  private:
    enum class Outcome { answered, died, timedOut };
    Outcome exchangeLocked(const QByteArray& input, int timeoutMs, QByteArray& answer);
    void startLocked();
    void stopLocked();

    const QStringList command_;
    mutable std::mutex mutex_;
    pid_t pid_ = -1;
    int fd_ = -1; // our end of the socket that is the process's input and output
    int starts_ = 0;
};

} // namespace lingora::server
