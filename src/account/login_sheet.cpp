#include "login_sheet.h"

#include "app_global.h"
#include "dialogs.h"
#include "settings.h"

namespace lingora::LoginUtil {

QCoro::Task<std::optional<device::DeviceResponse>> showLoginPicker() {
    // The sheet closes with true only after loginSet stored the record it received.
    auto opened = Dialogs::instance().open(QStringLiteral("login"));
    const QVariant result = co_await opened;
    if (!result.toBool()) co_return std::nullopt;
    // A copy: QCoro moves from an lvalue named in co_return, which would empty the global record.
    auto record = Settings::global().deviceInfo();
    co_return record;
}

} // namespace lingora::LoginUtil
