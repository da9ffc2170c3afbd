// A writer killed in the middle of saving notes leaves a database with every committed note.
#include "notes/notes_fixture.h"

#include "database_manager.h"
#include "note_provider.h"
#include "section.h"

#include <QSet>

#include <chrono>

#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace lingora;
using lingora::test::NotesTest;

namespace {

QString transcript() {
    QList<Section> sections;
    for (int i = 1; i <= 200; ++i)
        sections.append({i, i * 5, i == 1 ? std::nullopt : std::optional<qint64>(1),
                         QString("第 %1 句：今天的会议讨论了下一季度的计划。").arg(i),
                         "The meeting discussed the plan."});
    return encodeTranscript(sections);
}

// Inserts notes until killed, reporting each committed insert on the pipe.
[[noreturn]] void writeNotesForever(int fd) {
    const QString text = transcript();
    for (qint32 i = 1;; ++i) {
        Note note;
        note.title = QString("note %1").arg(i);
        note.transcribe = text;
        auto out = spawn(NoteProvider::instance().insertOrUpdate(note));
        if (!out->done || out->error) _exit(2);
        if (write(fd, &i, sizeof i) != sizeof i) _exit(3);
    }
}

} // namespace

class NoteCrashTest : public NotesTest {};

TEST_F(NoteCrashTest, KilledWriterLeavesEveryCommittedNote) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        writeNotesForever(fds[1]);
    }
    close(fds[1]);

    // Let it commit a good number of notes within about a second; on a loaded machine wait longer
    // for the first one only.
    constexpr qint32 enough = 40;
    const auto start = std::chrono::steady_clock::now();
    const auto soft = start + std::chrono::seconds(1), hard = start + std::chrono::seconds(10);
    qint32 committed = 0;
    auto readReports = [&](int timeoutMs) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) return false;
        qint32 n = 0;
        if (read(fds[0], &n, sizeof n) != sizeof n) return false;
        committed = n;
        return true;
    };
    while (committed < enough) {
        const auto deadline = committed > 0 ? soft : hard;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !readReports(int(left.count()))) break;
    }
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    while (readReports(0)) {
    }
    close(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "writer stopped by itself: " << status;
    ASSERT_GT(committed, 0);

    const QList<Note> notes = await(NoteProvider::instance().getAll());
    // The insert in flight when the kill came may have committed without being reported.
    EXPECT_GE(notes.size(), committed);
    EXPECT_LE(notes.size(), committed + 1);
    QSet<qint64> ids;
    const QString text = transcript();
    for (const Note& n : notes) {
        ids.insert(*n.id);
        EXPECT_EQ(n.title, QString("note %1").arg(*n.id));
        EXPECT_EQ(n.transcribe, text);
    }
    EXPECT_EQ(ids.size(), notes.size());
    SqlDatabase* db = await(DatabaseManager::instance().database());
    EXPECT_EQ(db->query("PRAGMA integrity_check").first().value("integrity_check").toString(), "ok");
}
