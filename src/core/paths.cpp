/*
 * Builds the per-user locations from Qt's standard paths; it only composes strings, so a folder
 * named here need not exist yet.
 */
#include "paths.h"

#include <QDir>
#include <QStandardPaths>

namespace lingora::paths {

QString documentsDir() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // writableLocation returns an empty string when it cannot determine the folder.
    if (dir.isEmpty()) dir = QDir::home().filePath(QStringLiteral("Documents"));
    return dir;
}

QString appDataDir() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("com.qemtra.voxilo"));
}

QString recordingsDir() {
    return QDir(appDataDir()).filePath(QStringLiteral("Voxilo"));
}

QString preferencesFile() {
    return QDir(appDataDir()).filePath(QStringLiteral("preferences.json"));
}

} // namespace lingora::paths
