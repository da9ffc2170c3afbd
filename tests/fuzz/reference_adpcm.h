// A plain IMA ADPCM codec, written from the block format and nothing else: one division per sample,
// no tables of precomputed deltas. The fuzz targets hold the optimised codec to it.
#pragma once

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace reference {

inline constexpr int steps[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
inline constexpr int indexChange[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

// The predictor after one code; index moves on too.
inline int applyCode(int code, int& predictor, int& index) {
    const int step = steps[index];
    const int magnitude = code & 7;
    const int delta = step * magnitude / 4 + step / 8;
    predictor = std::clamp((code & 8) ? predictor - delta : predictor + delta, -32768, 32767);
    index = std::clamp(index + indexChange[magnitude], 0, 88);
    return predictor;
}

struct Encoded {
    QByteArray block;
    std::vector<int16_t> predictors; // what a decoder must reproduce, one per sample
};

inline Encoded encode(const std::vector<int16_t>& samples) {
    Encoded e;
    const int first = samples.empty() ? 0 : samples[0];
    e.block.append(char(first & 0xFF));
    e.block.append(char((first >> 8) & 0xFF));
    e.block.append(char(0));
    e.block.append(char(0));
    int predictor = first;
    int index = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const int diff = samples[i] - predictor;
        const int magnitude = std::min(7, 4 * std::abs(diff) / steps[index]);
        const int code = magnitude | (diff < 0 ? 8 : 0);
        e.predictors.push_back(int16_t(applyCode(code, predictor, index)));
        if (i % 2 == 0)
            e.block.append(char(code));
        else
            e.block.back() = char(uint8_t(e.block.back()) | (code << 4));
    }
    return e;
}

// Every nibble of the block, low nibble first; the header's index byte is clamped to the table.
inline std::vector<int16_t> decode(const QByteArray& block) {
    const auto* b = reinterpret_cast<const uint8_t*>(block.constData());
    int predictor = int16_t(uint16_t(b[0] | (b[1] << 8)));
    int index = std::min<int>(b[2], 88);
    std::vector<int16_t> out;
    for (qsizetype i = 4; i < block.size(); ++i) {
        out.push_back(int16_t(applyCode(b[i] & 0x0F, predictor, index)));
        out.push_back(int16_t(applyCode(b[i] >> 4, predictor, index)));
    }
    return out;
}

} // namespace reference
