/*
 * Takes the contact and endpoint lists from config, leaving other fields at their member defaults,
 * and formats the device record id.
 */
#include "app_global.h"

#include "config.h"

namespace lingora {

AppGlobal AppGlobal::withDefaults() {
    AppGlobal g;
    g.supportContact = config::supportContact();
    g.recognitionLines = config::recognitionLines();
    g.rpcEndpoints = config::rpcEndpoints();
    return g;
}

QString AppGlobal::deviceRecordId() const {
    return deviceInfo ? QString::number(deviceInfo->id()) : QStringLiteral("null");
}

} // namespace lingora
