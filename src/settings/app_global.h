// Process-wide configuration: identity of this installation and device, switches and endpoint lists.
#pragma once

#include "device.pb.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace lingora {

// Everyone reads the values; they change only through the named setters below, one per event that
// changes them, so that a reader can find every place a value comes from.
struct AppGlobal {
    // The four switches of the settings page.
    struct Switches {
        bool autoSave = true;
        bool autoGain = true;
        bool echoCancel = true;
        bool spokenAudio = false;
    };

    // Built-in values, with the LINGORA_* overrides of the environment applied.
    static AppGlobal withDefaults();

    const std::optional<QString>& deviceId() const { return deviceId_; }
    const std::optional<QString>& identifier() const { return identifier_; }
    const std::optional<QString>& localId() const { return localId_; }
    const std::optional<QString>& systemVersion() const { return systemVersion_; }
    const std::optional<QString>& deviceName() const { return deviceName_; }
    const std::optional<QString>& appVersion() const { return appVersion_; }
    const std::optional<QString>& clientIp() const { return clientIp_; }
    bool translateEnabled() const { return translateEnabled_; }
    const std::optional<device::DeviceResponse>& deviceInfo() const { return deviceInfo_; }
    const QString& supportContact() const { return supportContact_; }
    const std::optional<QString>& clientId() const { return clientId_; }
    bool autoSave() const { return autoSave_; }
    bool autoGain() const { return autoGain_; }
    bool echoCancel() const { return echoCancel_; }
    bool spokenAudio() const { return spokenAudio_; }
    bool recordSystemAudio() const { return recordSystemAudio_; }
    int maxBufferSeconds() const { return maxBufferSeconds_; }
    int pauseThresholdMs() const { return pauseThresholdMs_; }
    int subtitleWindowId() const { return subtitleWindowId_; }
    const QStringList& recognitionLines() const { return recognitionLines_; }
    const QStringList& rpcEndpoints() const { return rpcEndpoints_; }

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

    // --- the configuration -------------------------------------------------------------------------
    // The address users are told to write to for help was configured (withDefaults() takes it from
    // LINGORA_SUPPORT_CONTACT).
    void supportContactConfigured(const QString& contact);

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

  private:
    std::optional<QString> deviceId_;
    std::optional<QString> identifier_;
    std::optional<QString> localId_;
    std::optional<QString> systemVersion_;
    std::optional<QString> deviceName_;
    std::optional<QString> appVersion_;
    std::optional<QString> clientIp_;
    bool translateEnabled_ = true;
    std::optional<device::DeviceResponse> deviceInfo_;
    QString supportContact_;
    std::optional<QString> clientId_;
    bool autoSave_ = true;
    bool autoGain_ = true;
    bool echoCancel_ = true;
    bool spokenAudio_ = false;
    bool recordSystemAudio_ = false;
    int maxBufferSeconds_ = 5;
    int pauseThresholdMs_ = 700;
    int subtitleWindowId_ = 0;
    QStringList recognitionLines_;
    QStringList rpcEndpoints_;
};

} // namespace lingora
