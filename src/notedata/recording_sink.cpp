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
    // Unbuffered, so that a failing write is seen at the write that fails, with the system's reason.
    const auto flags =
        (mode == Mode::Append ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate) |
        QIODevice::Unbuffered;
    if (!file_.open(flags)) fail("open", file_.errorString());
}

void RecordingSink::write(const QByteArray& pcm) {
    const qint64 before = file_.size();
    qint64 done = 0;
    // A file system that fills up first accepts part of the bytes without an error; writing the
    // rest then fails with the reason (no space left).
    while (done < pcm.size()) {
        const qint64 n = file_.write(pcm.constData() + done, pcm.size() - done);
        if (n <= 0) {
            diskFull_ = file_.error() == QFileDevice::ResourceError;
            const QString reason = file_.errorString();
            // Shortening needs no space; the recording keeps whole chunks only.
            if (!file_.isSequential()) file_.resize(before);
            fail("write", reason);
        }
        done += n;
    }
}

void RecordingSink::flush() {
    if (!file_.flush()) fail("write", file_.errorString());
}

void RecordingSink::fail(const char* action, const QString& reason) {
    if (diskFull_) throw AppError(QStringLiteral("磁盘空间不足（%1）：%2").arg(reason, file_.fileName()));
    throw AppError(
        QStringLiteral("Error: cannot %1 %2: %3").arg(QLatin1StringView(action), file_.fileName(), reason));
}

} // namespace lingora
