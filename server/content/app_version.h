// Application versions as clients send them: "1.2.0:7" (version and build number) or "1.2.0".
#pragma once

#include <QString>

namespace lingora::server {

// True when `offered` is a later version (or the same version with a later build) than `installed`.
// An installed version that cannot be read counts as older than anything.
bool isNewerVersion(const QString& offered, const QString& installed);

} // namespace lingora::server
