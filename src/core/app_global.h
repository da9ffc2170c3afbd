// Process-wide configuration: identity of this installation and device, switches and endpoint lists.
#pragma once

#include "device.pb.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace lingora {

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

    // Built-in values, with the LINGORA_* overrides of the environment applied.
    static AppGlobal withDefaults();

    // The device record id as requests and analytics write it: "null" when there is no record.
    QString deviceRecordId() const;
};

} // namespace lingora
