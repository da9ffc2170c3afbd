/*
 * Writes a session's PCM to one file in the recordings folder. A failed open, write or flush goes
 * through fail(), which throws with the path and the system's reason, so a constructor that
 * returns leaves the file open.
 */
#include "recording_sink.h"

#include "app_error.h"
#include "file_util.h"

#include <QDir>

namespace lingora {

RecordingSink::RecordingSink(const QString& audioName, Mode mode) {
    const auto path = FileUtil::recordingPath(audioName);
    if (!path) throw AppError(QStringLiteral("Error: not a recording file name: %1").arg(audioName));
    if (!QDir().mkpath(FileUtil::recordingsDir()))
        throw AppError(QStringLiteral("Error: cannot create %1").arg(FileUtil::recordingsDir()));
    file_.setFileName(*path);
    // QFile takes Append alone as write-only and creates a missing file.
    const auto flags = mode == Mode::Append ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate;
    if (!file_.open(flags)) fail("open");
}

void RecordingSink::write(const QByteArray& pcm) {
    if (file_.write(pcm) != pcm.size()) fail("write");
}

void RecordingSink::flush() {
    if (!file_.flush()) fail("write");
}

void RecordingSink::fail(const char* action) {
    throw AppError(QStringLiteral("Error: cannot %1 %2: %3")
                       .arg(QLatin1StringView(action), file_.fileName(), file_.errorString()));
}

} // namespace lingora
