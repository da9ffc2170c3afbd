// Signing in and out: completing a confirmed QR login, and removing the identity again.
#pragma once

#include "device.pb.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace lingora {

namespace LoginUtil {
// Completes a login with the identifier the confirmation returned: on code 0 the identity is stored
// and published (DeviceUpdateEvent) and the device record returned; otherwise nothing changes.
QCoro::Task<std::optional<device::DeviceResponse>> loginSet(QString identifier);
// Removes "device_id" (and the secure entry), "DeviceInfo" and "identifier"; clears the identity
// in the global state. The installation id survives.
QCoro::Task<void> cleanAccount();
} // namespace LoginUtil

} // namespace lingora
