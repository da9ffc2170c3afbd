#include "ima_adpcm.h"

#include "app_error.h"

#include <array>
#include <cstring>

namespace lingora {

namespace {

constexpr std::array<int, 89> stepTable = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

constexpr std::array<int, 8> indexAdjust = {-1, -1, -1, -1, 2, 4, 6, 8};

// delta[index][magnitude] = (step × magnitude) / 4 + step / 8, the servers' reconstruction rule.
constexpr auto deltaTable = [] {
    std::array<std::array<int, 8>, 89> t{};
    for (int i = 0; i < 89; ++i)
        for (int m = 0; m < 8; ++m) t[i][m] = (stepTable[i] * m) / 4 + stepTable[i] / 8;
    return t;
}();

inline int clampSample(int v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }
inline int clampIndex(int v) { return v < 0 ? 0 : (v > 88 ? 88 : v); }

// min(7, (|diff| × 4) / step) without a division: three greedy comparisons.
inline int magnitudeOf(int absDiff, int step) {
    int x = absDiff * 4;
    int m = 0;
    if (x >= 4 * step) { m = 4; x -= 4 * step; }
    if (x >= 2 * step) { m += 2; x -= 2 * step; }
    if (x >= step) m += 1;
    return m;
}

} // namespace

void ImaAdpcmCodec::encodeInto(std::span<const int16_t> samples, uint8_t* out) {
    const int first = samples.empty() ? 0 : samples[0];
    out[0] = uint8_t(first & 0xFF);
    out[1] = uint8_t((first >> 8) & 0xFF);
    out[2] = 0;
    out[3] = 0;
    uint8_t* codes = out + headerSize;
    int predictor = first;
    int index = 0;
    uint8_t pending = 0;
    const std::size_t n = samples.size();
    for (std::size_t i = 0; i < n; ++i) {
        const int step = stepTable[index];
        const int diff = samples[i] - predictor;
        const bool negative = diff < 0;
        const int magnitude = magnitudeOf(negative ? -diff : diff, step);
        const int delta = deltaTable[index][magnitude];
        predictor = clampSample(negative ? predictor - delta : predictor + delta);
        index = clampIndex(index + indexAdjust[magnitude]);
        const uint8_t code = uint8_t(magnitude | (negative ? 8 : 0));
        if ((i & 1) == 0) pending = code;
        else *codes++ = uint8_t(pending | (code << 4));
    }
    if (n & 1) *codes = pending;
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
        const int delta = deltaTable[index][magnitude];
        predictor = clampSample((code & 8) ? predictor - delta : predictor + delta);
        out.push_back(int16_t(predictor));
        index = clampIndex(index + indexAdjust[magnitude]);
    }
    return out;
}

} // namespace lingora
