// Once per opening of the home page: ask the server for a newer version and offer it in a dialog.
#pragma once

#include <QCoro/QCoroTask>

namespace lingora::UpdateUtil {

// Calls checkUpdate; on code 200 opens the update dialog (title, description, download address)
// and returns once it is open. Any other code, or a failed call, shows nothing.
QCoro::Task<void> checkForUpdate();

} // namespace lingora::UpdateUtil
