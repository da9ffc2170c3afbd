/*
 * Builds paths into the recordings folder and turns titles into file names. A stored recording
 * name with a forbidden character is refused, since a changed name would point at a different
 * file, while a title is repaired by replacing such characters. Both routes share one character
 * test.
 */
#include "file_util.h"

#include "logging.h"
#include "paths.h"

#include <QDir>

#include <algorithm>

namespace lingora {

namespace {

// Leaves room for the date prefix and the extension within the usual 255-byte limit, even when
// every character takes three bytes in UTF-8.
constexpr qsizetype maxExportNameChars = 64;

bool isForbiddenInFileName(QChar c) {
    return c.unicode() < 0x20 || c.unicode() == 0x7f || QStringView(u"/\\<>:\"|?*").contains(c);
}

} // namespace

QString FileUtil::recordingsDir() {
#ifdef Q_OS_WIN
    QDir profile(paths::documentsDir());
    profile.cdUp();
    return profile.filePath(QStringLiteral("AppData/Roaming/com.qemtra.voxilo/Voxilo"));
#else
    return paths::recordingsDir();
#endif
}

QCoro::Task<QString> FileUtil::getDocumentPathByFileName(QString name) {
    const QString path = QDir(recordingsDir()).filePath(name);
    qCInfo(lcNotes).noquote() << QStringLiteral("documentsDirectory ->%1  fileName ->%2   path %3")
                                     .arg(paths::documentsDir(), name, path);
    co_return path;
}

std::optional<QString> FileUtil::recordingPath(const QString& audio) {
    // Any ".." is refused, even inside a name such as "a..b.pcm"; slashes and drive colons fall to
    // the character check that follows.
    if (audio.isEmpty() || audio == u'.' || audio.contains(QStringLiteral(".."))) return std::nullopt;
    for (QChar c : audio)
        if (isForbiddenInFileName(c)) return std::nullopt;
    return QDir(recordingsDir()).filePath(audio);
}

QString FileUtil::audioFileName(qint64 ms) {
    return QStringLiteral("audio_%1.pcm").arg(ms);
}

QString FileUtil::getSafeFileName(const std::optional<QString>& title) {
    if (!title || title->trimmed().isEmpty()) return QString();
    QString safe = *title;
    return safe.replace(u'/', u'-');
}

QString FileUtil::safeExportName(const QString& title) {
    QString name;
    name.reserve(title.size());
    for (QChar c : title)
        name += isForbiddenInFileName(c) ? QChar(u'-') : c;
    if (name.size() > maxExportNameChars) {
        qsizetype cut = maxExportNameChars;
        // If unit 63 is the first half of a surrogate pair, a cut at 64 would strand it without
        // its second half, so the cut moves to 63.
        if (name[cut - 1].isHighSurrogate()) --cut;
        name.truncate(cut);
    }
    // Trimmed after the cut, because the cut itself can leave a blank at the end.
    name = name.trimmed();
    // "." and ".." name folders, and Windows drops trailing dots and blanks from file names.
    const bool onlyDots =
        std::all_of(name.cbegin(), name.cend(), [](QChar c) { return c == u'.' || c.isSpace(); });
    // An empty name also ends here, since all_of is true for an empty range.
    return onlyDots ? QString() : name;
}

} // namespace lingora
