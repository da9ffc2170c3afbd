/*
 * Sets an account's password from the command line. The password is read first, so a mistyped or
 * missing one ends the command before anything on disk is touched; then the data folder is made
 * and restricted, the store opened and the account written. Each failing step prints its reason to
 * standard error and returns 1. Prompts go to standard error too, which leaves standard output to
 * the final success line.
 */
#include "account_command.h"

#include "store/database.h"
#include "store/server_accounts.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace lingora::server {
namespace {

bool stdinIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stdin)) != 0;
#else
    return isatty(STDIN_FILENO) != 0;
#endif
}

// Keeps what is typed off the screen while it lives.
class HiddenInput {
  public:
    HiddenInput() {
#ifdef _WIN32
        handle_ = GetStdHandle(STD_INPUT_HANDLE);
        // Fails when the handle is no console; active_ then stays false and the destructor
        // restores nothing.
        if (GetConsoleMode(handle_, &saved_)) {
            active_ = SetConsoleMode(handle_, saved_ & ~DWORD(ENABLE_ECHO_INPUT)) != 0;
        }
#else
        if (tcgetattr(STDIN_FILENO, &saved_) == 0) {
            // Only the echo bit changes in a copy, so saved_ can bring back the exact former
            // state. TCSAFLUSH also drops input typed but not yet read.
            termios quiet = saved_;
            quiet.c_lflag &= ~tcflag_t(ECHO);
            active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
        }
#endif
    }
    ~HiddenInput() {
        if (!active_) return;
#ifdef _WIN32
        SetConsoleMode(handle_, saved_);
#else
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
#endif
        // The user's Enter was not echoed either, so the line break is printed here to put the
        // next output on its own line.
        std::fputs("\n", stderr);
    }
    HiddenInput(const HiddenInput&) = delete;
    HiddenInput& operator=(const HiddenInput&) = delete;

  private:
    bool active_ = false;
#ifdef _WIN32
    HANDLE handle_ = nullptr;
    DWORD saved_ = 0;
#else
    termios saved_{};
#endif
};

// Empty optional only when no line could be read; an empty line is a valid result here. A trailing
// carriage return from a Windows-style script is cut, so "secret\r" becomes "secret".
std::optional<QString> readLine() {
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return QString::fromStdString(line);
}

// From the terminal: typed twice, unseen. Otherwise the first line of standard input (scripts).
std::optional<QString> readPassword(const QString& account, QString* why) {
    if (!stdinIsTerminal()) {
        auto password = readLine();
        if (!password) *why = QStringLiteral("no password on standard input");
        return password;
    }
    std::fprintf(stderr, "Password for %s: ", qPrintable(account));
    std::optional<QString> first, second;
    {
        // The inner scope ends the hiding right after the read, so echo is back before the next
        // prompt appears.
        HiddenInput hidden;
        first = readLine();
    }
    std::fputs("Once more: ", stderr);
    {
        HiddenInput hidden;
        second = readLine();
    }
    // End of input at either prompt is refused in the same way as a mismatch.
    if (!first || !second || *first != *second) {
        *why = QStringLiteral("the two passwords differ");
        return std::nullopt;
    }
    return first;
}

} // namespace

int runAccountAdd(const AccountOptions& options) {
    QString why;
    const auto password = readPassword(options.name, &why);
    if (!password) {
        std::fprintf(stderr, "voxilo-server account: %s\n", qPrintable(why));
        return 1;
    }
    if (!QDir().mkpath(options.dataDir)) {
        std::fprintf(stderr, "voxilo-server account: cannot create the data folder %s\n",
                     qPrintable(options.dataDir));
        return 1;
    }
    // Applied on each run, so a folder that already existed is narrowed to its owner as well,
    // before the store is opened in it.
    QFile::setPermissions(options.dataDir,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const auto db = Database::openStore(options.store, options.dataDir, true, &why);
    if (!db) {
        std::fprintf(stderr, "voxilo-server account: %s\n", qPrintable(why));
        return 1;
    }
    try {
        // Stored without surrounding spaces, so " anna " and "anna" name the same account; the
        // success line prints the same trimmed form.
        if (!ServerAccounts(*db).set(options.name.trimmed(), *password, QDateTime::currentMSecsSinceEpoch(),
                                     &why)) {
            std::fprintf(stderr, "voxilo-server account: %s\n", qPrintable(why));
            return 1;
        }
    } catch (const StoreError& e) {
        std::fprintf(stderr, "voxilo-server account: database error: %s\n", e.what());
        return 1;
    }
    std::printf("account \"%s\" can now confirm sign-ins with its password\n",
                qPrintable(options.name.trimmed()));
    return 0;
}

} // namespace lingora::server
