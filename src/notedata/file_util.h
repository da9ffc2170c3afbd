// Where recordings live and how file names are made from notes.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace lingora {

class FileUtil {
  public:
    // The per-user folder of raw recordings.
    static QString recordingsDir();

    // The full path of a file in the recordings folder. The name is joined as it is: for a name
    // read from a note, use recordingPath().
    static QCoro::Task<QString> getDocumentPathByFileName(QString name);

    // The path of a note's recording, or nothing when the name is empty or could leave the
    // recordings folder (a separator, a drive colon, "..", a control character).
    static std::optional<QString> recordingPath(const QString& audio);

    // "audio_<ms>.pcm": the name of a new raw recording started at ms since the epoch.
    static QString audioFileName(qint64 ms);

    // Blank or absent gives ""; otherwise every "/" becomes "-".
    static QString getSafeFileName(const std::optional<QString>& title);

    // A title made fit to be part of a file name on every platform: separators, characters Windows
    // forbids and control characters become "-", a name of nothing but dots becomes "", and it is
    // cut to a length every file system accepts.
    static QString safeExportName(const QString& title);
};

} // namespace lingora
