// Process-wide configuration: identity of this installation and device, switches and endpoint lists.
#pragma once

#include "device.pb.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace lingora {

// Everyone reads the fields; they change only through the named setters below, one per event that
// changes them, so that a reader can find every place a value comes from.
struct AppGlobal {
    std::optional<QString> deviceId;
    std::optional<QString> identifier;
    std::optional<QString> localId;
    std::optional<QString> systemVersion;
    std::optional<QString> deviceName;
    std::optional<QString> appVersion;
    std::optional<QString> clientIp;
    bool translateEnabled = true;
    std::optional<device::DeviceResponse> deviceInfo;
    QString supportContact;
    std::optional<QString> clientId;
    bool autoSave = true;
    bool autoGain = true;
    bool echoCancel = true;
    bool spokenAudio = false;
    bool recordSystemAudio = false;
    int maxBufferSeconds = 5;
    int pauseThresholdMs = 700;
    int subtitleWindowId = 0;
    QStringList recognitionLines;
    QStringList rpcEndpoints;

    // The four switches of the settings page.
    struct Switches {
        bool autoSave = true;
        bool autoGain = true;
        bool echoCancel = true;
        bool spokenAudio = false;
    };

    // Built-in values, with the LINGORA_* overrides of the environment applied.
    static AppGlobal withDefaults();

    // The device record id as requests and analytics write it: "null" when there is no record.
    QString deviceRecordId() const;
    Switches switches() const;

    // --- start-up: what the settings store and the platform know ---------------------------------
    // The stored device id (at start, and again at the first usable connection).
    void storedDeviceIdRead(std::optional<QString> id);
    // The stored account: the installation's local id, the signed-in identifier and device record.
    void storedAccountRead(std::optional<QString> local, std::optional<QString> signedInAs,
                           std::optional<device::DeviceResponse> record);
    void platformDescribed(std::optional<QString> osVersion, std::optional<QString> name);
    void appVersionRead(std::optional<QString> version);

    // --- the account -------------------------------------------------------------------------------
    // After a successful login: identifier, device id, client id and the device record.
    void signedIn(const QString& as, const device::DeviceResponse& record);
    // After sign-out or a device signed off: every part of the account is forgotten.
    void signedOut();
    // The device is deregistered: requests no longer carry its id.
    void deviceIdForgotten();
    // A first start registered this device.
    void deviceRegistered(const device::DeviceResponse& record);
    // The server's current record of this device (its id becomes the client id when it has one).
    void deviceRecordRefreshed(const device::DeviceResponse& record);

    // --- the network -------------------------------------------------------------------------------
    void clientIpFound(const QString& ip);
    void rpcEndpointsRefreshed(const QStringList& endpoints);
    void recognitionLinesRefreshed(const QStringList& lines);

    // --- the user's choices ------------------------------------------------------------------------
    void switchesChosen(const Switches& chosen);
    void translationTimingChosen(int bufferSeconds, int pauseMs);
    void translateChosen(bool enabled);
    // The source of the next session: system audio (true) or the microphone.
    void sessionSourceChosen(bool systemAudio);
    void subtitleWindowOpened(int windowId);
};

} // namespace lingora
