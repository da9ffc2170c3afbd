/*
 * Builds the AudioRequest messages for both transports. Each builder starts from base(), directly
 * or through another builder, which copies the known common fields and sets time, mode and type;
 * it then adds what its kind needs, such as audio, a sequence number or metrics. Since the QUIC
 * builders partly reuse the gRPC frame and the handshake, a change to one of those also changes
 * the messages built on it.
 */
#include "audio_messages.h"

#include "app_global.h"

namespace lingora {

namespace {
// An empty string stays a present value and is still written; only an absent one is skipped.
std::optional<std::string> utf8(const std::optional<QString>& text) {
    return text ? std::optional<std::string>(text->toStdString()) : std::nullopt;
}
} // namespace

MessageCommon MessageCommon::from(const AppGlobal& global, const std::optional<QString>& language,
                                  qint64 nowUs) {
    return {utf8(global.deviceId()), utf8(global.clientIp()), utf8(global.appVersion()), utf8(language),
            nowUs};
}

namespace audio_messages {

namespace {

enum Type { audioFrame = 0, control = 1 };

voxilo::AudioRequest base(const MessageCommon& c, int type) {
    voxilo::AudioRequest r;
    if (c.deviceId) r.set_deviceid(*c.deviceId);
    if (c.ip) r.set_ip(*c.ip);
    if (c.appVersion) r.set_appversion(*c.appVersion);
    if (c.language) r.set_language(*c.language);
    // Microseconds become whole milliseconds, rounded down: 1500999 gives 1500.
    r.set_timestamp(c.nowUs / 1000);
    r.set_mode(0);
    r.set_type(type);
    return r;
}

void setMetrics(voxilo::AudioRequest& r, const std::optional<NetworkMetrics>& m) {
    const NetworkMetrics v = m.value_or(NetworkMetrics{});
    r.set_queuebacklog(qint32(v.queueBacklog));
    r.set_writecostus(qint64(v.writeCostUs));
    r.set_rttus(qint64(v.rttUs));
}

} // namespace

voxilo::AudioRequest grpcConfiguration(const MessageCommon& common) {
    auto r = base(common, control);
    r.set_audioencoding(0);
    return r;
}

voxilo::AudioRequest grpcHeartbeat(const MessageCommon& common) {
    return base(common, control);
}

voxilo::AudioRequest grpcAudioFrame(const MessageCommon& common, const QByteArray& frame,
                                    const QString& sessionId) {
    auto r = base(common, audioFrame);
    // The explicit length keeps zero bytes inside the audio from ending it early.
    r.set_audiocontent(frame.constData(), std::size_t(frame.size()));
    r.set_sessionid(sessionId.toStdString());
    r.set_audioencoding(1);
    return r;
}

voxilo::AudioRequest quicHandshake(const MessageCommon& common, quint64 seq) {
    auto r = base(common, control);
    r.set_seq(seq);
    r.set_audioencoding(1);
    return r;
}

voxilo::AudioRequest quicHeartbeat(const MessageCommon& common, quint64 seq,
                                   const std::optional<NetworkMetrics>& metrics) {
    // A heartbeat is a handshake plus metrics, so it also carries audio encoding 1.
    auto r = quicHandshake(common, seq);
    setMetrics(r, metrics);
    return r;
}

voxilo::AudioRequest quicAudioFrame(const MessageCommon& common, const QByteArray& frame,
                                    const QString& sessionId, quint64 seq,
                                    const std::optional<NetworkMetrics>& metrics) {
    auto r = grpcAudioFrame(common, frame, sessionId);
    r.set_seq(seq);
    setMetrics(r, metrics);
    return r;
}

} // namespace audio_messages
} // namespace lingora
