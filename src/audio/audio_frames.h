// Frames of audioContent: a 2-byte big-endian block length, then the ADPCM block. And how a captured
// chunk is cut into frames on each transport.
#pragma once

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <vector>

namespace lingora {

class RedundancyManager {
  public:
    // Views bytes as little-endian 16-bit samples (an odd last byte is ignored) and frames them.
    // Throws AppError for more than maxFrameSamples samples: cut larger audio with cutChunk.
    QByteArray process(const QByteArray& pcm) const;
    // Frames every piece, two at a time; the same frames as process() on each piece.
    QList<QByteArray> processAll(const QList<QByteArray>& pieces) const;
};

// One QUIC piece: 1024 bytes, 512 samples, 32 ms.
inline constexpr int quicPieceBytes = 1024;

// The most samples one frame carries. The 2-byte length prefix allows a block of 65,535 bytes, that
// is 131,062 samples; 8 s of audio (a block of 64,004 bytes) stays inside with a round number.
inline constexpr int maxFrameSamples = 128'000;
inline constexpr int maxFramePcmBytes = 2 * maxFrameSamples;

// The PCM pieces a chunk becomes after dropping an odd trailing byte: 1024-byte pieces on QUIC;
// on gRPC the whole chunk, or consecutive pieces of maxFramePcmBytes when it would not fit one
// frame. An empty chunk becomes no piece.
QList<QByteArray> cutChunk(const QByteArray& pcm, bool quic);

// Reads frames back: each call takes the next frame from data starting at offset, checks its
// length prefix and returns the block. Throws AppError on a truncated or malformed frame.
QByteArray takeFrame(const QByteArray& data, qsizetype& offset);

// Decodes one whole audioContent value (exactly one frame) back to samples.
std::vector<int16_t> decodeFrame(const QByteArray& frame);

} // namespace lingora
