/*
 * Turns captured PCM into length-prefixed ADPCM frames and back. On the way out, cutChunk() splits
 * a chunk into pieces that fit a frame, and RedundancyManager allocates each frame and encodes
 * straight into it. On the way back, takeFrame() validates and extracts one block, which
 * decodeFrame() expands to samples.
 */
#include "audio_frames.h"

#include "app_error.h"
#include "ima_adpcm.h"

#include <QtEndian>

#include <cstring>

namespace lingora {

namespace {
// Allocates a frame, writes its prefix and points block at the part the encoder must fill. For
// 1024 PCM bytes, 512 samples give a block of 4 + 256 = 260 bytes, so the prefix bytes are 1 and 4
// and the frame is 262 bytes long.
QByteArray emptyFrameFor(qsizetype pcmBytes, uint8_t*& block) {
    if (pcmBytes / 2 > maxFrameSamples)
        throw AppError(QStringLiteral("%1 samples do not fit one audio frame (at most %2)")
                           .arg(pcmBytes / 2)
                           .arg(maxFrameSamples));
    const int blockLen = ImaAdpcmCodec::blockSize(std::size_t(pcmBytes / 2));
    QByteArray frame(2 + blockLen, Qt::Uninitialized);
    frame[0] = char((blockLen >> 8) & 0xFF);
    frame[1] = char(blockLen & 0xFF);
    block = reinterpret_cast<uint8_t*>(frame.data()) + 2;
    return frame;
}
} // namespace

QByteArray RedundancyManager::process(const QByteArray& pcm) const {
    uint8_t* block;
    QByteArray frame = emptyFrameFor(pcm.size(), block);
    ImaAdpcmCodec::encodePcmInto(pcm.constData(), std::size_t(pcm.size() / 2), block);
    return frame;
}

QList<QByteArray> RedundancyManager::processAll(const QList<QByteArray>& pieces) const {
    QList<QByteArray> frames;
    frames.reserve(pieces.size());
    qsizetype i = 0;
    for (; i + 1 < pieces.size(); i += 2) {
        uint8_t *a, *b;
        // Moving a QByteArray into the list keeps its heap buffer, so a and b still point into the
        // stored frames when the encoder writes through them.
        frames.append(emptyFrameFor(pieces[i].size(), a));
        frames.append(emptyFrameFor(pieces[i + 1].size(), b));
        ImaAdpcmCodec::encodePcmPairInto(pieces[i].constData(), std::size_t(pieces[i].size() / 2), a,
                                         pieces[i + 1].constData(), std::size_t(pieces[i + 1].size() / 2), b);
    }
    // An odd count leaves one piece without a partner: of three, the last is encoded alone.
    if (i < pieces.size()) frames.append(process(pieces[i]));
    return frames;
}

QList<QByteArray> cutChunk(const QByteArray& pcm, bool quic) {
    const qsizetype even = pcm.size() & ~qsizetype(1);
    QList<QByteArray> pieces;
    if (even == 0) return pieces;
    const qsizetype pieceBytes = quic ? quicPieceBytes : maxFramePcmBytes;
    if (even <= pieceBytes) {
        pieces.append(pcm.left(even));
        return pieces;
    }
    // The last piece may be shorter: 2500 bytes on QUIC become 1024, 1024 and 452.
    for (qsizetype at = 0; at < even; at += pieceBytes)
        pieces.append(pcm.mid(at, std::min(pieceBytes, even - at)));
    return pieces;
}

QByteArray takeFrame(const QByteArray& data, qsizetype& offset) {
    if (data.size() - offset < 2) throw AppError(QStringLiteral("frame truncated: no length prefix"));
    const auto* p = reinterpret_cast<const uint8_t*>(data.constData() + offset);
    const int len = (p[0] << 8) | p[1];
    if (len < ImaAdpcmCodec::headerSize)
        throw AppError(QStringLiteral("frame length %1 is shorter than a block header").arg(len));
    if (data.size() - offset - 2 < len)
        throw AppError(QStringLiteral("frame truncated: %1 bytes announced, %2 present")
                           .arg(len)
                           .arg(data.size() - offset - 2));
    // p[4] is the block's third byte, after the two prefix bytes; the encoder writes 0 there. The
    // length checks above must come first, since they guarantee that this byte exists.
    if (p[4] != 0)
        throw AppError(QStringLiteral("frame block starts at step index %1, expected 0").arg(p[4]));
    QByteArray block = data.mid(offset + 2, len);
    // Moved only after every check has passed, so a throw leaves offset at the start of the
    // rejected frame.
    offset += 2 + len;
    return block;
}

std::vector<int16_t> decodeFrame(const QByteArray& frame) {
    qsizetype offset = 0;
    const QByteArray block = takeFrame(frame, offset);
    if (offset != frame.size())
        throw AppError(QStringLiteral("frame has %1 trailing bytes").arg(frame.size() - offset));
    // No sample count is carried in the frame, so an odd count comes back with one extra sample: 3
    // samples fill two code bytes, which decode to 4.
    return ImaAdpcmCodec::decode(block);
}

} // namespace lingora
