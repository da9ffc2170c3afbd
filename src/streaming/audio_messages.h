// The six kinds of AudioRequest the streaming client sends. Pure functions: every input is a parameter.
#pragma once

#include "network_metrics.h"

#include "voxilo.pb.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace lingora {

struct AppGlobal;

// The fields every message shares, already in wire form (UTF-8); each optional one is written only
// when known.
struct MessageCommon {
    std::optional<std::string> deviceId;
    std::optional<std::string> ip;
    std::optional<std::string> appVersion;
    std::optional<std::string> language; // the language of the last sendAudio call
    qint64 nowUs = 0;                    // the send time on the client's clock

    static MessageCommon from(const AppGlobal& global, const std::optional<QString>& language, qint64 nowUs);
};

namespace audio_messages {

voxilo::AudioRequest grpcConfiguration(const MessageCommon& common);
voxilo::AudioRequest grpcHeartbeat(const MessageCommon& common);
voxilo::AudioRequest grpcAudioFrame(const MessageCommon& common, const QByteArray& frame,
                                    const QString& sessionId);
voxilo::AudioRequest quicHandshake(const MessageCommon& common, quint64 seq);
// A missing metrics record (none reported yet) sends zeros.
voxilo::AudioRequest quicHeartbeat(const MessageCommon& common, quint64 seq,
                                   const std::optional<NetworkMetrics>& metrics);
voxilo::AudioRequest quicAudioFrame(const MessageCommon& common, const QByteArray& frame,
                                    const QString& sessionId, quint64 seq,
                                    const std::optional<NetworkMetrics>& metrics);

} // namespace audio_messages
} // namespace lingora
