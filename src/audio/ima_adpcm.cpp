#include "ima_adpcm.h"

#include "app_error.h"

#include <QtEndian>

#include <array>
#include <bit>
#include <cstring>

namespace lingora {

namespace {

constexpr std::array<int, 89> stepTable = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

constexpr std::array<int, 8> indexAdjust = {-1, -1, -1, -1, 2, 4, 6, 8};

// Everything one encoding step needs for a given step index, in one cache line:
// delta[m] = (step × m) / 4 + step / 8 (the servers' reconstruction rule), next[m] the clamped
// next index, and recip = ceil(2^40 / step), so that (x × recip) >> 40 == x / step for every
// x below 2^18 (4 × |diff| never reaches it) without a division.
struct StepEntry {
    uint64_t recip;
    int32_t delta[8];
    uint8_t next[8];
};

inline int clampSample(int v) {
    return v < -32768 ? -32768 : (v > 32767 ? 32767 : v);
}
inline constexpr int clampIndex(int v) {
    return v < 0 ? 0 : (v > 88 ? 88 : v);
}

constexpr auto stepEntries = [] {
    std::array<StepEntry, 89> t{};
    for (int i = 0; i < 89; ++i) {
        const uint64_t step = uint64_t(stepTable[i]);
        t[i].recip = ((uint64_t(1) << 40) + step - 1) / step;
        for (int m = 0; m < 8; ++m) {
            t[i].delta[m] = (stepTable[i] * m) / 4 + stepTable[i] / 8;
            t[i].next[m] = uint8_t(clampIndex(i + indexAdjust[m]));
        }
    }
    return t;
}();

// One sample: returns its 4-bit code and moves predictor and index on. The clamps are branches,
// not selects: they almost never apply, and a predicted branch keeps them off the serial chain
// from one sample to the next.
inline uint8_t encodeOne(int sample, int& predictor, int& index) {
    const StepEntry& e = stepEntries[index];
    const int diff = sample - predictor;
    const bool negative = diff < 0;
    const uint32_t absDiff = uint32_t(negative ? -diff : diff);
    uint32_t m = uint32_t((uint64_t(absDiff) * 4 * e.recip) >> 40);
    if (m > 7) [[unlikely]]
        m = 7;
    const int delta = e.delta[m];
    const int up = predictor + delta;
    const int down = predictor - delta;
    int next = negative ? down : up;
    if (next > 32767 || next < -32768) [[unlikely]]
        next = clampSample(next);
    predictor = next;
    index = e.next[m];
    return uint8_t(m | (negative ? 8u : 0u));
}

} // namespace

namespace {

// Samples come either as int16 values or as little-endian PCM bytes straight from capture.
struct BlockEncoder {
    uint8_t* codes;
    int predictor;
    int index = 0;
    uint8_t pending = 0;

    BlockEncoder(int first, uint8_t* out) : codes(out + ImaAdpcmCodec::headerSize), predictor(first) {
        out[0] = uint8_t(first & 0xFF);
        out[1] = uint8_t((first >> 8) & 0xFF);
        out[2] = 0;
        out[3] = 0;
    }
    void pair(int a, int b) {
        const uint8_t lo = encodeOne(a, predictor, index);
        const uint8_t hi = encodeOne(b, predictor, index);
        *codes++ = uint8_t(lo | (hi << 4));
    }
    void last(int a) { *codes = encodeOne(a, predictor, index); }
};

inline int pcmSample(const char* pcm, std::size_t i) {
    return qFromLittleEndian<int16_t>(pcm + 2 * i);
}

void encodePcmRest(BlockEncoder& enc, const char* pcm, std::size_t from, std::size_t n) {
    std::size_t i = from;
    for (; i + 1 < n; i += 2)
        enc.pair(pcmSample(pcm, i), pcmSample(pcm, i + 1));
    if (i < n) enc.last(pcmSample(pcm, i));
}

} // namespace

void ImaAdpcmCodec::encodeInto(std::span<const int16_t> samples, uint8_t* out) {
    if constexpr (std::endian::native == std::endian::little) {
        encodePcmInto(reinterpret_cast<const char*>(samples.data()), samples.size(), out);
    } else {
        std::vector<char> pcm(samples.size() * 2);
        for (std::size_t i = 0; i < samples.size(); ++i)
            qToLittleEndian(samples[i], pcm.data() + 2 * i);
        encodePcmInto(pcm.data(), samples.size(), out);
    }
}

void ImaAdpcmCodec::encodePcmInto(const char* pcm, std::size_t samples, uint8_t* out) {
    BlockEncoder enc(samples == 0 ? 0 : pcmSample(pcm, 0), out);
    encodePcmRest(enc, pcm, 0, samples);
}

void ImaAdpcmCodec::encodePcmPairInto(const char* pcmA, std::size_t samplesA, uint8_t* outA, const char* pcmB,
                                      std::size_t samplesB, uint8_t* outB) {
    BlockEncoder a(samplesA == 0 ? 0 : pcmSample(pcmA, 0), outA);
    BlockEncoder b(samplesB == 0 ? 0 : pcmSample(pcmB, 0), outB);
    // Each block is one serial chain of dependent steps; running two side by side lets the
    // processor overlap them.
    const std::size_t both = std::min(samplesA, samplesB) & ~std::size_t(1);
    for (std::size_t i = 0; i < both; i += 2) {
        a.pair(pcmSample(pcmA, i), pcmSample(pcmA, i + 1));
        b.pair(pcmSample(pcmB, i), pcmSample(pcmB, i + 1));
    }
    encodePcmRest(a, pcmA, both, samplesA);
    encodePcmRest(b, pcmB, both, samplesB);
}

QByteArray ImaAdpcmCodec::encode(std::span<const int16_t> samples) {
    QByteArray block(blockSize(samples.size()), Qt::Uninitialized);
    encodeInto(samples, reinterpret_cast<uint8_t*>(block.data()));
    return block;
}

std::vector<int16_t> ImaAdpcmCodec::decode(const QByteArray& block, int sampleCount) {
    if (block.size() < headerSize) throw AppError(QStringLiteral("ADPCM block shorter than its header"));
    const auto* b = reinterpret_cast<const uint8_t*>(block.constData());
    const int codeBytes = int(block.size()) - headerSize;
    const int available = codeBytes * 2;
    const int count = sampleCount < 0 ? available : std::min(sampleCount, available);
    int predictor = int16_t(uint16_t(b[0] | (b[1] << 8)));
    int index = clampIndex(b[2]);
    std::vector<int16_t> out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
        const uint8_t byte = b[headerSize + i / 2];
        const int code = (i & 1) ? (byte >> 4) : (byte & 0x0F);
        const int magnitude = code & 7;
        const StepEntry& e = stepEntries[index];
        const int delta = e.delta[magnitude];
        predictor = clampSample((code & 8) ? predictor - delta : predictor + delta);
        out.push_back(int16_t(predictor));
        index = e.next[magnitude];
    }
    return out;
}

} // namespace lingora
