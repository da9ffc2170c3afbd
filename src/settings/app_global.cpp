/*
 * Stores the process-wide values that the rest of the program reads through const getters. Each
 * setter overwrites the fields of one event and does nothing else: it saves nothing to the
 * settings store and notifies nobody. The account setters differ mainly in which of the
 * identifier, device id, client id and device record they touch.
 */
#include "app_global.h"

#include "config.h"

namespace lingora {

AppGlobal AppGlobal::withDefaults() {
    // Only the contact and the two lists are filled here; the optional identity fields stay empty
    // until their events arrive.
    AppGlobal g;
    g.supportContact_ = config::supportContact();
    g.recognitionLines_ = config::recognitionLines();
    g.rpcEndpoints_ = config::rpcEndpoints();
    return g;
}

QString AppGlobal::deviceRecordId() const {
    return deviceInfo_ ? QString::number(deviceInfo_->id()) : QStringLiteral("null");
}

AppGlobal::Switches AppGlobal::switches() const {
    // Filled by position in the order Switches declares its members. All four are bool, so a
    // swapped pair would still compile.
    return {autoSave_, autoGain_, echoCancel_, spokenAudio_};
}

void AppGlobal::storedDeviceIdRead(std::optional<QString> id) {
    deviceId_ = std::move(id);
}

// An empty optional overwrites too, so a value missing from the store clears the one held here.
void AppGlobal::storedAccountRead(std::optional<QString> local, std::optional<QString> signedInAs,
                                  std::optional<device::DeviceResponse> record) {
    localId_ = std::move(local);
    identifier_ = std::move(signedInAs);
    deviceInfo_ = std::move(record);
}

void AppGlobal::platformDescribed(std::optional<QString> osVersion, std::optional<QString> name) {
    systemVersion_ = std::move(osVersion);
    deviceName_ = std::move(name);
}

void AppGlobal::appVersionRead(std::optional<QString> version) {
    appVersion_ = std::move(version);
}

void AppGlobal::signedIn(const QString& as, const device::DeviceResponse& record) {
    identifier_ = as;
    // The name signed in with doubles as the device id.
    deviceId_ = as;
    clientId_ = QString::number(record.id());
    deviceInfo_ = record;
}

// localId_ is kept, since it belongs to the installation and not to the account.
void AppGlobal::signedOut() {
    deviceId_.reset();
    clientId_.reset();
    deviceInfo_.reset();
    identifier_.reset();
}

// The record and the client id stay, so deviceRecordId() still returns the record's number.
void AppGlobal::deviceIdForgotten() {
    deviceId_.reset();
}

// Leaves clientId_ as it was, unlike signedIn() and deviceRecordRefreshed().
void AppGlobal::deviceRegistered(const device::DeviceResponse& record) {
    deviceInfo_ = record;
}

void AppGlobal::deviceRecordRefreshed(const device::DeviceResponse& record) {
    deviceInfo_ = record;
    // An id of 0, which protobuf reports for an unset number, keeps the previous client id.
    if (record.id() > 0) clientId_ = QString::number(record.id());
}

void AppGlobal::supportContactConfigured(const QString& contact) {
    supportContact_ = contact;
}

void AppGlobal::clientIpFound(const QString& ip) {
    clientIp_ = ip;
}

void AppGlobal::rpcEndpointsRefreshed(const QStringList& endpoints) {
    rpcEndpoints_ = endpoints;
}

void AppGlobal::recognitionLinesRefreshed(const QStringList& lines) {
    recognitionLines_ = lines;
}

void AppGlobal::switchesChosen(const Switches& chosen) {
    autoSave_ = chosen.autoSave;
    autoGain_ = chosen.autoGain;
    echoCancel_ = chosen.echoCancel;
    spokenAudio_ = chosen.spokenAudio;
}

void AppGlobal::translationTimingChosen(int bufferSeconds, int pauseMs) {
    maxBufferSeconds_ = bufferSeconds;
    pauseThresholdMs_ = pauseMs;
}

void AppGlobal::translateChosen(bool enabled) {
    translateEnabled_ = enabled;
}

void AppGlobal::sessionSourceChosen(bool systemAudio) {
    recordSystemAudio_ = systemAudio;
}

void AppGlobal::subtitleWindowOpened(int windowId) {
    subtitleWindowId_ = windowId;
}

} // namespace lingora
