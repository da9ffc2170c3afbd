// The login sheet as its callers see it: opens the QR login and yields the device record of a
// completed login, or nothing when the user closed the sheet or the completion failed.
#pragma once

#include "device.pb.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace lingora::LoginUtil {

QCoro::Task<std::optional<device::DeviceResponse>> showLoginPicker();

} // namespace lingora::LoginUtil
