// The built Voxilo program run in a scratch folder with a stand-in application: its arguments, its
// exit codes, and the run and crash log it leaves in the working directory.
#include "entry_arguments.h"
#include "run_log.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <ctime>

namespace {

// When crashed is true, the process was ended by a signal and exitCode carries no meaning.
struct Outcome {
    int exitCode = -1;
    bool crashed = false;
    QString out, err;
};

// A copy of Voxilo whose data/app.so is the stand-in (or absent), and a separate working directory.
class HostProcess : public ::testing::Test {
  protected:
    // Child processes inherit the limit, so setting it once in the test process covers each
    // program started later.
    static void SetUpTestSuite() {
        const rlimit noCore{0, 0}; // crashes below must not leave core files
        setrlimit(RLIMIT_CORE, &noCore);
    }
    void SetUp() override {
        ASSERT_TRUE(install.isValid() && work.isValid());
        // QFile::copy keeps the permissions, so the copy can be executed.
        ASSERT_TRUE(QFile::copy(QStringLiteral(VOXILO_PROGRAM), program()));
        ASSERT_TRUE(QDir(install.path()).mkdir(QStringLiteral("data")));
        ASSERT_TRUE(
            QFile::link(QStringLiteral(VOXILO_TEST_APP), install.filePath(QStringLiteral("data/app.so"))));
    }
    QString program() const { return install.filePath(QStringLiteral("Voxilo")); }

    // Runs the program to its end and collects both output streams. An empty workDir means the
    // work folder, which is where logLines looks. The zone is read from timeZone at each launch,
    // so a test can change it beforehand; it applies to the child only, not to the test process.
    Outcome launch(const QStringList& args, const QString& workDir = {}) {
        QProcess p;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TZ"), timeZone);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(workDir.isEmpty() ? work.path() : workDir);
        p.start(program(), args);
        EXPECT_TRUE(p.waitForFinished(20'000));
        Outcome r;
        r.crashed = p.exitStatus() == QProcess::CrashExit;
        r.exitCode = p.exitCode();
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }
    // A log that cannot be opened gives an empty list, so callers check the size before they
    // index. Each record ends in a newline, and SkipEmptyParts drops the empty piece after the
    // last one.
    QStringList logLines() const {
        QFile f(work.filePath(QStringLiteral("logs/crash_log.txt")));
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Two folders instead of one, so that a test can tell whether a file was put beside the
    // program or in the working directory.
    QTemporaryDir install, work;
    QString timeZone = QStringLiteral("UTC");
};

// Matches a ctime stamp in brackets, in which a one-digit day is padded with a space, as in "Sun
// Sep  9 01:46:40 2001". Groups 1 and 2 are the weekday and month names, so the message is group
// 3.
const QRegularExpression stamped(
    QStringLiteral(R"(^\[(Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) )"
                   R"([ 1-3]\d \d\d:\d\d:\d\d \d{4}\] (.*)$)"));

// Skips the opening bracket and takes the 24 characters of the stamp. The text names no zone, so
// mktime reads it in the zone of the test process. Setting tm_isdst to -1 lets mktime decide on
// summer time; the 0 left by the initializer would claim that there is none.
std::time_t stampOf(const QString& line) {
    std::tm tm{};
    const QByteArray text = line.mid(1, 24).toLatin1();
    strptime(text.constData(), "%a %b %e %H:%M:%S %Y", &tm);
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

} // namespace

TEST_F(HostProcess, TwoNormalRunsLeaveTwoLinesInANewLogFolder) {
    ASSERT_FALSE(QDir(work.filePath(QStringLiteral("logs"))).exists());
    // Stamps count whole seconds, as this does, so a run within the same second still passes the
    // comparison with before.
    const std::time_t before = std::time(nullptr);
    const Outcome first = launch({QStringLiteral("exit"), QStringLiteral("0")});
    const Outcome second = launch({QStringLiteral("exit"), QStringLiteral("0")});
    for (const Outcome& r : {first, second}) {
        EXPECT_FALSE(r.crashed);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, QStringLiteral("Program exited normally\n"));
    }
    const QStringList lines = logLines();
    // Two lines show that the second run appended to the log instead of replacing it.
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    for (const QString& line : lines) {
        const auto m = stamped.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        EXPECT_EQ(m.captured(3), QStringLiteral("Program exited normally"));
        EXPECT_GE(stampOf(line), before);
        EXPECT_LE(stampOf(line), std::time(nullptr));
    }
    EXPECT_LE(stampOf(lines[0]), stampOf(lines[1]));
    // The log lies in the working directory, not beside the program.
    EXPECT_FALSE(QDir(install.filePath(QStringLiteral("logs"))).exists());
}

TEST_F(HostProcess, ArgumentsReachTheApplicationAsUtf8WithTheHostApi) {
    const Outcome r = launch({QStringLiteral("args"), QStringLiteral("a"), QStringLiteral("ü"), QString()});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, QStringLiteral("61\nc3bc\n\nhost api present\nProgram exited normally\n"));
}

// The application's GUI thread reaches the host's overlay channel; the window the host made there
// is gone before the application object is, so the run still ends normally.
TEST_F(HostProcess, TheApplicationDrivesTheOverlayChannel) {
    const Outcome r = launch({QStringLiteral("overlay")});
    EXPECT_FALSE(r.crashed);
    EXPECT_EQ(r.exitCode, 0);
    // Each 0001 is a success envelope, 00, that holds true, 01. The check of the error stream
    // below shows that the run also sent a message that could not be read as a method call.
    EXPECT_EQ(r.out, QStringLiteral("0001\n0001\n0001\n0001\nempty\nrefused\nProgram exited normally\n"));
    EXPECT_TRUE(r.err.contains(QStringLiteral(
        "Unable to construct method call from message on channel com.qemtra.voxilo.floating\n")))
        << r.err.toStdString();
}

// The allocator settings start the program again; it keeps its own name in the process list.
TEST_F(HostProcess, TheProcessKeepsTheProgramsNameAfterItsRestart) {
    const Outcome r = launch({QStringLiteral("comm")});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, QStringLiteral("Voxilo\nProgram exited normally\n"));
}

TEST_F(HostProcess, FailuresEndWithExitCodeOne) {
    const Outcome failed = launch({QStringLiteral("exit"), QStringLiteral("3")});
    // The application's 3 comes out as 1, yet the run is still reported as a normal exit.
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.out, QStringLiteral("Program exited normally\n"));

    ASSERT_TRUE(QFile::remove(install.filePath(QStringLiteral("data/app.so"))));
    const Outcome missing = launch({});
    EXPECT_EQ(missing.exitCode, 1);
    // Only the end is compared, which leaves room for other messages before it.
    EXPECT_TRUE(missing.err.endsWith(QStringLiteral("Failed to create view controller.\n")))
        << missing.err.toStdString();
    EXPECT_EQ(missing.out, QStringLiteral("Window creation failed: error = 2\n"));

    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("] Program exited normally")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("] Window creation failed: error = 2")));
}

TEST_F(HostProcess, FatalSignalsLeaveOneCrashLineAndEndTheProcess) {
    struct Case {
        const char* how;
        const char* signal;
        bool access;
    };
    const Case cases[] = {
        {"segv", "SIGSEGV (11)", true},
        {"thread", "SIGSEGV (11)", true},
        {"abort", "SIGABRT (6)", false},
        {"fpe", "SIGFPE (8)", false},
    };
    // Eight hours east of UTC: the crash line's local time must agree with the C library's.
    timeZone = QStringLiteral("UTC-8");
    // A normal run comes first so that the log holds a reference stamp for the crash lines. This
    // is also why expected starts at 1.
    ASSERT_EQ(launch({QStringLiteral("exit"), QStringLiteral("0")}).exitCode, 0);
    int expected = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        const Outcome r = launch({QStringLiteral("crash"), QString::fromLatin1(c.how)});
        // The process must really die from the signal: a handler that wrote its line and then
        // called exit would fail here.
        EXPECT_TRUE(r.crashed);
        const QString message =
            QStringLiteral("Unhandled exception: signal = %1, address = 0x").arg(c.signal);
        EXPECT_TRUE(r.out.startsWith(message)) << r.out.toStdString();
        EXPECT_FALSE(r.out.contains(QStringLiteral("Program exited normally")));
        const QStringList lines = logLines();
        // The count is raised by one per case, from 2 for the first to 5 for the last, so a crash
        // that logs nothing or logs twice is caught.
        ASSERT_EQ(lines.size(), ++expected);
        const auto m = stamped.match(lines.last());
        ASSERT_TRUE(m.hasMatch()) << lines.last().toStdString();
        // The log line without its stamp must equal the whole standard output, so nothing else may
        // be printed.
        EXPECT_EQ(m.captured(3) + QLatin1Char('\n'), r.out);
        // The closing $ makes the two forms exclude each other: without it, the shorter one would
        // also accept a line with an access field, which the abort and fpe cases must not have.
        const QRegularExpression address(
            c.access ? QStringLiteral(", address = 0x[0-9A-F]{16}, access = 0x0000000000000010$")
                     : QStringLiteral(", address = 0x[0-9A-F]{16}$"));
        EXPECT_TRUE(address.match(m.captured(3)).hasMatch()) << m.captured(3).toStdString();
        // Only the difference is checked, so the zone in which stampOf reads both lines cancels
        // out. A crash line written in UTC would be 8 hours, or 28800 seconds, away from the first
        // line.
        EXPECT_LE(std::abs(stampOf(lines.last()) - stampOf(lines.first())), 10)
            << lines.join('\n').toStdString();
    }
}

// A working directory that is gone by the time the host runs: neither the folder nor the file can
// be made, both are reported, and the run itself is not disturbed.
TEST_F(HostProcess, AnUnusableWorkingDirectoryIsReportedAndTheRunGoesOn) {
    const QString gone = work.filePath(QStringLiteral("gone"));
    ASSERT_TRUE(QDir().mkdir(gone));
    QProcess p;
    // The shell enters the folder, deletes it and then becomes the program through exec, so the
    // exit code and output are the program's own. The argument "sh" fills $0, which makes gone $1
    // and the program $2. The && chain stops with a failure if an earlier step goes wrong.
    p.start(QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), QStringLiteral(R"(cd "$1" && rmdir "$1" && exec "$2" exit 0)"),
             QStringLiteral("sh"), gone, program()});
    ASSERT_TRUE(p.waitForFinished(20'000));
    EXPECT_EQ(p.exitCode(), 0);
    // The run's own message comes before the two logging failures, and the exit code stays 0.
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()),
              QStringLiteral("Program exited normally\nFailed to create logs directory: error = 2\n"
                             "Failed to open log file\n"));
}

// The crash handler's own ctime, which cannot use the C library's, agrees with it.
TEST(RunLog, TimeStampsMatchCtime) {
    // Beyond the dates named in the list, 0 needs a day padded with a space, and the negative
    // value, 365 days before the epoch, lands on 1 Jan 1969 and needs rounding down instead of
    // toward zero.
    const long long times[] = {
        0,         951782400 /* 29 Feb 2000 */, 1797230080, 1797289999, -86400 * 365LL, 4102444800 /* 2100 */,
        1000000000};
    for (const long long t : times) {
        char ours[32];
        voxilo::formatCtime(t, ours);
        const std::time_t tt = std::time_t(t);
        std::tm tm{};
        // formatCtime applies no zone itself, so it is compared with gmtime_r, and the zone of the
        // test process plays no part.
        gmtime_r(&tt, &tm);
        char theirs[64];
        asctime_r(&tm, theirs);
        // asctime_r puts a newline at index 24, after the 24 characters of the stamp, and
        // formatCtime writes none.
        theirs[24] = 0;
        EXPECT_STREQ(ours, theirs) << t;
    }
}

TEST(EntryArguments, InvalidUtf8BecomesEmpty) {
    // The program name is dropped, so ten entries give nine results. The refused ones are a byte
    // that UTF-8 never uses, an overlong form, a surrogate, a code point above U+10FFFF and a
    // sequence cut short. Each becomes an empty string instead of vanishing, so later arguments
    // keep their positions.
    const char* argv[] = {
        "/opt/Voxilo",      "a",        "\xc3\xbc",         "\xff", "\xc0\xaf", "\xed\xa0\x80",
        "\xf4\x90\x80\x80", "\xe2\x82", "\xf0\x9f\x98\x80", ""};
    const auto args = voxilo::entryArguments(int(std::size(argv)), argv);
    const std::vector<std::string> expected = {"a", "\xc3\xbc", "", "", "", "", "", "\xf0\x9f\x98\x80", ""};
    EXPECT_EQ(args, expected);
}
