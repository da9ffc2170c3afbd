// The ADPCM encoder's exact bytes, its decoder, and frames.
#include "app_error.h"
#include "audio_frames.h"
#include "ima_adpcm.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace lingora;

namespace {

QByteArray hex(const char* h) {
    return QByteArray::fromHex(h);
}

QByteArray pcmOf(const std::vector<int16_t>& samples) {
    QByteArray b(qsizetype(samples.size() * 2), Qt::Uninitialized);
    for (std::size_t i = 0; i < samples.size(); ++i)
        qToLittleEndian(samples[i], b.data() + 2 * i);
    return b;
}

// Speech-like test audio: a few gliding harmonics under a syllable envelope, plus a little noise.
std::vector<int16_t> speechLike(int n) {
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0, 120);
    std::vector<int16_t> out(n);
    for (int i = 0; i < n; ++i) {
        const double t = i / 16000.0;
        const double f0 = 140 + 40 * std::sin(2 * M_PI * 1.3 * t);
        const double env = 0.5 + 0.5 * std::sin(2 * M_PI * 3.7 * t);
        double v = 0;
        for (int h = 1; h <= 5; ++h)
            v += std::sin(2 * M_PI * f0 * h * t) / h;
        out[i] = int16_t(std::clamp(9000 * env * v + noise(rng), -32768.0, 32767.0));
    }
    return out;
}

} // namespace

TEST(ImaAdpcm, WorkedExamplesGiveTheExactBytes) {
    struct Case {
        std::vector<int16_t> samples;
        const char* block;
    };
    const Case cases[] = {
        {{}, "00000000"},
        {{5}, "0500000000"},
        {{0, 100, 50}, "000000007007"},
        // a full-scale jump moves the predictor by only 12 (code 7) and is followed over several samples
        {{-32768, 32767, 32767}, "008000007007"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ImaAdpcmCodec::encode(c.samples).toHex(), QByteArray(c.block)) << c.block;

    RedundancyManager frames;
    EXPECT_EQ(frames.process({}).toHex(), "0004"
                                          "00000000");
    EXPECT_EQ(frames.process(hex("000064003200")).toHex(), "0006"
                                                           "000000007007");
    EXPECT_EQ(frames.process(hex("0000640032")).size(), 2 + 4 + 1); // odd trailing byte ignored
}

TEST(ImaAdpcm, ThreeSamplesPackTwoCodesThenALowNibble) {
    const QByteArray b = ImaAdpcmCodec::encode(std::vector<int16_t>{0, 1000, -1000});
    ASSERT_EQ(b.size(), 6);
    EXPECT_EQ(uint8_t(b[4]) & 0x0F, 0);    // the first sample's code is always 0
    EXPECT_EQ(uint8_t(b[4]) >> 4, 7);      // +1000 at step 7
    EXPECT_EQ(uint8_t(b[5]) & 0xF0, 0);    // odd count: high nibble left 0
    EXPECT_EQ(uint8_t(b[5]) & 0x08, 0x08); // -1000: negative code
}

TEST(ImaAdpcm, IndexStaysInRangeAndSilenceDrivesItToZero) {
    std::vector<int16_t> s;
    for (int i = 0; i < 400; ++i)
        s.push_back(i % 2 ? 32767 : -32768); // drives the index to its top
    for (int i = 0; i < 200; ++i)
        s.push_back(0);
    const QByteArray block = ImaAdpcmCodec::encode(s);
    const auto decoded = ImaAdpcmCodec::decode(block, int(s.size()));
    ASSERT_EQ(decoded.size(), s.size());
    // In silence every code has magnitude 0 (index falls by 1 each sample), and at index 0 the
    // decoded values creep by step/8 = 0, so the tail holds one value.
    const QByteArray tailCodes = block.right(40);
    for (char c : tailCodes)
        EXPECT_EQ(uint8_t(c) & 0x77, 0);
    EXPECT_EQ(decoded.back(), decoded[decoded.size() - 30]);
}

TEST(ImaAdpcm, DecoderReproducesSpeechWithBoundedError) {
    const auto input = speechLike(16000);
    RedundancyManager frames;
    double errSq = 0, sigSq = 0;
    for (const QByteArray& piece : cutChunk(pcmOf(input), true)) {
        const auto decoded = decodeFrame(frames.process(piece));
        const std::size_t n = std::size_t(piece.size() / 2);
        ASSERT_EQ(decoded.size(), n); // a full piece has an even count
        for (std::size_t i = 0; i < n; ++i) {
            const int16_t orig = qFromLittleEndian<int16_t>(piece.constData() + 2 * i);
            errSq += double(orig - decoded[i]) * (orig - decoded[i]);
            sigSq += double(orig) * orig;
        }
    }
    const double snrDb = 10 * std::log10(sigSq / errSq);
    EXPECT_GT(snrDb, 15.0);
}

TEST(ImaAdpcm, FramesDoNotShareState) {
    RedundancyManager frames;
    const QByteArray a = frames.process(pcmOf({1000, 2000, 3000, 4000}));
    const QByteArray b = frames.process(pcmOf({-500, 0}));
    EXPECT_EQ(b.mid(2, 4).toHex(), "0cfe0000"); // own first sample, index 0
    EXPECT_EQ(frames.process(pcmOf({-500, 0})), b);
    EXPECT_NE(a.mid(2, 2), b.mid(2, 2));
}

TEST(AudioFrames, FramingPiecesTogetherEqualsFramingEachAlone) {
    const QByteArray pcm = pcmOf(speechLike(1800)); // 3600 bytes
    RedundancyManager frames;
    for (bool quic : {true, false}) {
        const auto pieces = cutChunk(pcm.left(3601 - 75 * quic), quic);
        QList<QByteArray> one;
        for (const auto& p : pieces)
            one.append(frames.process(p));
        EXPECT_EQ(frames.processAll(pieces), one);
    }
    const QList<QByteArray> uneven = {pcmOf({5, 9, -3}), QByteArray(), pcmOf(speechLike(7)), pcmOf({1})};
    QList<QByteArray> one;
    for (const auto& p : uneven)
        one.append(frames.process(p));
    EXPECT_EQ(frames.processAll(uneven), one);
}

TEST(AudioFrames, ChunkCutting) {
    struct Case {
        int bytes;
        bool quic;
        std::vector<int> pieces;
    };
    const Case cases[] = {
        {2049, true, {1024, 1024}},
        {2050, true, {1024, 1024, 2}},
        {1, true, {}},
        {3201, false, {3200}},
        {0, false, {}},
        // gRPC chunks too long for one frame's 16-bit length become consecutive frames
        {256'001, false, {256'000}},
        {262'128, false, {256'000, 6128}},
        {600'000, false, {256'000, 256'000, 88'000}},
    };
    for (const auto& c : cases) {
        const auto pieces = cutChunk(QByteArray(c.bytes, '\x01'), c.quic);
        std::vector<int> sizes;
        for (const auto& p : pieces)
            sizes.push_back(int(p.size()));
        EXPECT_EQ(sizes, c.pieces) << c.bytes << (c.quic ? " quic" : " grpc");
    }
    RedundancyManager frames;
    EXPECT_EQ(frames.process(QByteArray(1024, '\0')).size(), 262);
}

TEST(AudioFrames, TheLengthPrefixNeverWraps) {
    RedundancyManager frames;
    const QByteArray largest = frames.process(QByteArray(maxFramePcmBytes, '\x01'));
    EXPECT_EQ(largest.left(2).toHex(), "fa04"); // 64,004 = 4 + 128,000 / 2
    EXPECT_EQ(largest.size(), 2 + 64'004);
    // One sample more would need a longer block than announced: refused, never a wrong prefix.
    EXPECT_THROW(frames.process(QByteArray(maxFramePcmBytes + 2, '\x01')), AppError);
    EXPECT_THROW(frames.processAll({QByteArray(2, '\0'), QByteArray(300'000, '\x01')}), AppError);

    // Every frame of a long gRPC chunk reads back, and together they hold every sample.
    const QByteArray pcm = pcmOf(speechLike(150'000));
    QByteArray stream;
    for (const QByteArray& f : frames.processAll(cutChunk(pcm, false)))
        stream += f;
    qsizetype at = 0;
    std::size_t samples = 0;
    while (at < stream.size())
        samples += ImaAdpcmCodec::decode(takeFrame(stream, at)).size();
    EXPECT_EQ(samples, 150'000u);
}

TEST(AudioFrames, MalformedFramesAreRejected) {
    const char* bad[] = {"", "00", "0003000000", "0006000000", "000400000100", "00040000000000ff"};
    for (const char* h : bad)
        EXPECT_THROW(decodeFrame(hex(h)), AppError) << h;
    qsizetype at = 0;
    const QByteArray two = hex("0004000000000005050000000a");
    EXPECT_EQ(takeFrame(two, at).toHex(), "00000000");
    EXPECT_EQ(takeFrame(two, at).toHex(), "050000000a");
    EXPECT_EQ(at, two.size());
}
