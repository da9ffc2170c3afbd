/*
 * Writes timestamped lines to one log file by two separate routes. appendRunLog serves normal code
 * and uses stdio and the C time functions. onFatalSignal serves crashes and uses raw system calls,
 * with Line as its buffer and formatCtime for the date. installCrashHandler has to run before a
 * crash can be logged, and it also stores the UTC offset that the handler adds to the clock. The
 * log paths are relative, so they follow the working directory at the time of writing.
 */
#include "run_log.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace voxilo {

namespace {

constexpr const char* logFolder = "logs";
constexpr const char* logFile = "logs/crash_log.txt";

// Local time's offset from UTC in seconds, taken when the handler was installed; the handler cannot
// consult the time-zone database.
long crashUtcOffset = 0;

// A fixed buffer that a signal handler can fill without the heap.
struct Line {
    char text[512] = {}; // always NUL-terminated: add() stops one byte short of the end
    size_t size = 0;

    // Text that does not fit is dropped silently: at most 511 characters are kept.
    void add(const char* s) {
        while (*s && size < sizeof text - 1)
            text[size++] = *s++;
    }
    void addDecimal(long long v) {
        char digits[24];
        int n = 0;
        const bool negative = v < 0;
        // Negating in unsigned arithmetic also works for the smallest long long, whose positive
        // counterpart does not fit the signed type.
        unsigned long long u =
            negative ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
        // Runs at least once, so 0 yields a digit. The digits come out last first and are added in
        // reverse below.
        do {
            digits[n++] = char('0' + u % 10);
            u /= 10;
        } while (u);
        if (negative) add("-");
        while (n) {
            const char c[2] = {digits[--n], 0};
            add(c);
        }
    }
    void addHex(uintptr_t v) {
        static constexpr char hex[] = "0123456789ABCDEF";
        add("0x");
        // Starts at the top four bits and keeps leading zeros, so the width is fixed: with 64-bit
        // pointers 0x1A2B is written as 0x0000000000001A2B.
        for (int shift = int(sizeof v * 8) - 4; shift >= 0; shift -= 4) {
            const char c[2] = {hex[(v >> shift) & 0xf], 0};
            add(c);
        }
    }
};

// Loops because write may take only part of the data. An interrupted call is retried; any other
// failure drops the rest quietly, as the crash handler has nowhere else to report it.
void writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= size_t(n);
    }
}

const char* signalName(int sig) {
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGABRT:
        return "SIGABRT";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    default:
        return "signal";
    }
}

uintptr_t instructionAddress(const siginfo_t* info, void* context) {
#if defined(__x86_64__)
    if (context) return uintptr_t(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
    if (context) return uintptr_t(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
    if (context) return uintptr_t(static_cast<ucontext_t*>(context)->uc_mcontext.pc);
#endif
    // Without a context, or on another processor, the address reported by the signal stands in for
    // the instruction pointer.
    return uintptr_t(info ? info->si_addr : nullptr);
}

// Only async-signal-safe calls from here on: clock_gettime, mkdir, open, write, close, sigaction, raise.
void onFatalSignal(int sig, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    Line message;
    message.add("Unhandled exception: signal = ");
    message.add(signalName(sig));
    message.add(" (");
    message.addDecimal(sig);
    message.add("), address = ");
    message.addHex(instructionAddress(info, context));
    if ((sig == SIGSEGV || sig == SIGBUS) && info) {
        message.add(", access = ");
        message.addHex(uintptr_t(info->si_addr));
    }

    // The newline goes into a copy because message itself is reused inside the log line.
    Line out = message;
    out.add("\n");
    writeAll(STDOUT_FILENO, out.text, out.size);

    // An existing folder is the normal case. After any other error the open below is still tried
    // and reports its own failure.
    if (mkdir(logFolder, 0777) != 0 && errno != EEXIST) {
        Line failure;
        failure.add("Failed to create logs directory: error = ");
        failure.addDecimal(errno);
        failure.add("\n");
        writeAll(STDOUT_FILENO, failure.text, failure.size);
    }
    const int fd = open(logFile, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        static constexpr char failure[] = "Failed to open log file\n";
        writeAll(STDOUT_FILENO, failure, sizeof failure - 1);
    } else {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        char stamp[32];
        formatCtime(static_cast<long long>(now.tv_sec) + crashUtcOffset, stamp);
        Line line;
        line.add("[");
        line.add(stamp);
        line.add("] ");
        line.add(message.text);
        line.add("\n");
        writeAll(fd, line.text, line.size);
        close(fd);
    }

    // The default action ends the process (with a core dump where enabled) once this handler returns.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    // Has to precede raise. The signal is blocked while its handler runs, so the raised one stays
    // pending until the return and then meets the default action instead of this handler.
    sigaction(sig, &fallback, nullptr);
    errno = savedErrno;
    raise(sig);
}

} // namespace

// Writes a date in the style of ctime but without the newline, and returns its length. It avoids
// the C library's time functions so that the signal handler can call it. The caller passes seconds
// already shifted to local time and a buffer of at least 32 bytes. For 0 the result is "Thu Jan  1
// 00:00:00 1970".
int formatCtime(long long seconds, char* out) {
    static constexpr char days[] = "SunMonTueWedThuFriSat";
    static constexpr char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    long long day = seconds / 86400;
    long long secs = seconds % 86400;
    // Division truncates towards zero, so times before 1970 need a borrow: -1 gives day 0 and
    // second -1, corrected to day -1 and second 86399, which is 23:59:59.
    if (secs < 0) {
        secs += 86400;
        --day;
    }
    // Adding 11, which is 4 for Thursday plus 7, keeps the sum positive for negative days: day -1
    // gives 10 % 7 = 3, Wednesday.
    const int weekday = int(((day % 7) + 11) % 7); // 1 January 1970 was a Thursday
    // Civil date from a day count (proleptic Gregorian calendar).
    const long long z = day + 719468;
    // Eras are blocks of 400 years, or 146097 days; the adjustment makes the division round down
    // for negative z.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Years are counted from March here, which puts the leap day last. Day 0 gives doy 306 and mp
    // 10, hence mday 1 and month 1.
    const long long mp = (5 * doy + 2) / 153;
    const int mday = int(doy - (153 * mp + 2) / 5 + 1);
    const int month = int(mp < 10 ? mp + 3 : mp - 9); // 1..12
    // January and February belong to the March-based year before: for day 0, 369 + 4 * 400 + 1 =
    // 1970.
    const long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);

    Line line;
    const char wd[4] = {days[weekday * 3], days[weekday * 3 + 1], days[weekday * 3 + 2], 0};
    const char mo[4] = {months[(month - 1) * 3], months[(month - 1) * 3 + 1], months[(month - 1) * 3 + 2], 0};
    line.add(wd);
    line.add(" ");
    line.add(mo);
    line.add(mday < 10 ? "  " : " ");
    line.addDecimal(mday);
    const int parts[3] = {int(secs / 3600), int(secs / 60 % 60), int(secs % 60)};
    for (int i = 0; i < 3; ++i) {
        line.add(i == 0 ? " " : ":");
        if (parts[i] < 10) line.add("0");
        line.addDecimal(parts[i]);
    }
    line.add(" ");
    line.addDecimal(year);
    // Capped at 31 characters to leave room for the terminator in a 32-byte buffer.
    const size_t n = line.size < 31 ? line.size : 31;
    std::memcpy(out, line.text, n);
    out[n] = 0;
    return int(n);
}

void appendRunLog(const char* message) {
    if (mkdir(logFolder, 0777) != 0 && errno != EEXIST) {
        std::printf("Failed to create logs directory: error = %d\n", errno);
        std::fflush(stdout);
    }
    FILE* file = std::fopen(logFile, "a");
    if (!file) {
        std::printf("Failed to open log file\n");
        std::fflush(stdout);
        return;
    }
    const std::time_t now = std::time(nullptr);
    char stamp[32] = "";
    if (!ctime_r(&now, stamp)) stamp[0] = 0;
    const size_t n = std::strlen(stamp);
    // ctime_r ends its text with a newline, which would split the entry in two.
    if (n > 0 && stamp[n - 1] == '\n') stamp[n - 1] = 0;
    std::fprintf(file, "[%s] %s\n", stamp, message ? message : "");
    std::fclose(file);
}

void installCrashHandler() {
    tzset();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // The offset is fixed here, so a later change to or from summer time does not reach crash
    // stamps. If the conversion fails it stays 0, and the stamps are in UTC.
    if (localtime_r(&now, &local)) crashUtcOffset = local.tm_gmtoff;

    // Its own stack, so that a stack overflow can still be reported.
    static constexpr size_t stackSize = 64 * 1024;
    stack_t altStack{};
    // Not freed, because the handler may need it until the process ends. If the allocation fails,
    // the handlers are still installed and run on the ordinary stack.
    altStack.ss_sp = std::malloc(stackSize);
    altStack.ss_size = stackSize;
    if (altStack.ss_sp) sigaltstack(&altStack, nullptr);

    struct sigaction action {};
    action.sa_sigaction = &onFatalSignal;
    // SA_SIGINFO passes the handler the fault address and register context; SA_ONSTACK makes it
    // run on the stack set up above.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL})
        sigaction(sig, &action, nullptr);
}

} // namespace voxilo
