// IMA ADPCM blocks as the recognition servers expect them: a 4-byte header (first sample, index 0)
// and one 4-bit code per sample, the first sample included. Each block starts afresh.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <span>
#include <vector>

namespace lingora {

class ImaAdpcmCodec {
  public:
    static constexpr int headerSize = 4;
    static int blockSize(std::size_t samples) { return headerSize + int((samples + 1) / 2); }

    static QByteArray encode(std::span<const int16_t> samples);
    // Encodes into out, which must hold blockSize(samples.size()) bytes.
    static void encodeInto(std::span<const int16_t> samples, uint8_t* out);
    // The same from little-endian 16-bit PCM bytes, without converting them first.
    static void encodePcmInto(const char* pcm, std::size_t samples, uint8_t* out);
    // Two independent blocks at once, for throughput; the bytes are those of two separate calls.
    static void encodePcmPairInto(const char* pcmA, std::size_t samplesA, uint8_t* outA, const char* pcmB,
                                  std::size_t samplesB, uint8_t* outB);

    // Reproduces the encoder's predictor exactly. A block does not record whether its last byte
    // carries one code or two, so sampleCount says how many to decode; by default every nibble is
    // decoded (2 per code byte). Throws AppError on a block shorter than its header.
    static std::vector<int16_t> decode(const QByteArray& block, int sampleCount = -1);
};

} // namespace lingora
