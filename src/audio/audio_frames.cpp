#include "audio_frames.h"

#include "app_error.h"
#include "ima_adpcm.h"

#include <QtEndian>

#include <cstring>

namespace lingora {

QByteArray RedundancyManager::process(const QByteArray& pcm) const {
    const std::size_t samples = std::size_t(pcm.size()) / 2;
    std::vector<int16_t> buf(samples);
    for (std::size_t i = 0; i < samples; ++i) buf[i] = qFromLittleEndian<int16_t>(pcm.constData() + 2 * i);
    const int blockLen = ImaAdpcmCodec::blockSize(samples);
    QByteArray frame(2 + blockLen, Qt::Uninitialized);
    frame[0] = char((blockLen >> 8) & 0xFF);
    frame[1] = char(blockLen & 0xFF);
    ImaAdpcmCodec::encodeInto(buf, reinterpret_cast<uint8_t*>(frame.data()) + 2);
    return frame;
}

QList<QByteArray> cutChunk(const QByteArray& pcm, bool quic) {
    const qsizetype even = pcm.size() & ~qsizetype(1);
    QList<QByteArray> pieces;
    if (even == 0) return pieces;
    if (!quic) {
        pieces.append(pcm.left(even));
        return pieces;
    }
    for (qsizetype at = 0; at < even; at += quicPieceBytes) pieces.append(pcm.mid(at, std::min<qsizetype>(quicPieceBytes, even - at)));
    return pieces;
}

QByteArray takeFrame(const QByteArray& data, qsizetype& offset) {
    if (data.size() - offset < 2) throw AppError(QStringLiteral("frame truncated: no length prefix"));
    const auto* p = reinterpret_cast<const uint8_t*>(data.constData() + offset);
    const int len = (p[0] << 8) | p[1];
    if (len < ImaAdpcmCodec::headerSize) throw AppError(QStringLiteral("frame length %1 is shorter than a block header").arg(len));
    if (data.size() - offset - 2 < len)
        throw AppError(QStringLiteral("frame truncated: %1 bytes announced, %2 present").arg(len).arg(data.size() - offset - 2));
    if (p[4] != 0) throw AppError(QStringLiteral("frame block starts at step index %1, expected 0").arg(p[4]));
    QByteArray block = data.mid(offset + 2, len);
    offset += 2 + len;
    return block;
}

std::vector<int16_t> decodeFrame(const QByteArray& frame) {
    qsizetype offset = 0;
    const QByteArray block = takeFrame(frame, offset);
    if (offset != frame.size()) throw AppError(QStringLiteral("frame has %1 trailing bytes").arg(frame.size() - offset));
    return ImaAdpcmCodec::decode(block);
}

} // namespace lingora
