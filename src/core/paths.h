// Per-user folders. Each follows HOME and the XDG variables, so a test's temporary home isolates it.
#pragma once

#include <QString>

namespace lingora::paths {

QString documentsDir();  // the user's Documents folder (note.db)
QString appDataDir();    // <data home>/com.qemtra.voxilo: the preferences file
QString recordingsDir(); // <data home>/com.qemtra.voxilo/Voxilo: raw recordings
QString preferencesFile();

} // namespace lingora::paths
