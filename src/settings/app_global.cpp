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

AppGlobal::Switches AppGlobal::switches() const {
    return {autoSave, autoGain, echoCancel, spokenAudio};
}

void AppGlobal::storedDeviceIdRead(std::optional<QString> id) {
    deviceId = std::move(id);
}

void AppGlobal::storedAccountRead(std::optional<QString> local, std::optional<QString> signedInAs,
                                  std::optional<device::DeviceResponse> record) {
    localId = std::move(local);
    identifier = std::move(signedInAs);
    deviceInfo = std::move(record);
}

void AppGlobal::platformDescribed(std::optional<QString> osVersion, std::optional<QString> name) {
    systemVersion = std::move(osVersion);
    deviceName = std::move(name);
}

void AppGlobal::appVersionRead(std::optional<QString> version) {
    appVersion = std::move(version);
}

void AppGlobal::signedIn(const QString& as, const device::DeviceResponse& record) {
    identifier = as;
    deviceId = as;
    clientId = QString::number(record.id());
    deviceInfo = record;
}

void AppGlobal::signedOut() {
    deviceId.reset();
    clientId.reset();
    deviceInfo.reset();
    identifier.reset();
}

void AppGlobal::deviceIdForgotten() {
    deviceId.reset();
}

void AppGlobal::deviceRegistered(const device::DeviceResponse& record) {
    deviceInfo = record;
}

void AppGlobal::deviceRecordRefreshed(const device::DeviceResponse& record) {
    deviceInfo = record;
    if (record.id() > 0) clientId = QString::number(record.id());
}

void AppGlobal::clientIpFound(const QString& ip) {
    clientIp = ip;
}

void AppGlobal::rpcEndpointsRefreshed(const QStringList& endpoints) {
    rpcEndpoints = endpoints;
}

void AppGlobal::recognitionLinesRefreshed(const QStringList& lines) {
    recognitionLines = lines;
}

void AppGlobal::switchesChosen(const Switches& chosen) {
    autoSave = chosen.autoSave;
    autoGain = chosen.autoGain;
    echoCancel = chosen.echoCancel;
    spokenAudio = chosen.spokenAudio;
}

void AppGlobal::translationTimingChosen(int bufferSeconds, int pauseMs) {
    maxBufferSeconds = bufferSeconds;
    pauseThresholdMs = pauseMs;
}

void AppGlobal::translateChosen(bool enabled) {
    translateEnabled = enabled;
}

void AppGlobal::sessionSourceChosen(bool systemAudio) {
    recordSystemAudio = systemAudio;
}

void AppGlobal::subtitleWindowOpened(int windowId) {
    subtitleWindowId = windowId;
}

} // namespace lingora
