// The optimised IMA ADPCM encoder (reciprocal instead of division, two blocks interleaved, straight
// from PCM bytes) against the plain reference one, on any samples; the decoder must reproduce the
// encoder's predictor; framing and cutting must keep every sample.
#include "audio_frames.h"
#include "fuzz_check.h"
#include "ima_adpcm.h"
#include "reference_adpcm.h"

#include <QtEndian>

using namespace lingora;

namespace {

std::vector<int16_t> samplesOf(const QByteArray& pcm) {
    std::vector<int16_t> s(std::size_t(pcm.size() / 2));
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = qFromLittleEndian<int16_t>(pcm.constData() + 2 * i);
    return s;
}

QByteArray lengthPrefixed(const QByteArray& block) {
    QByteArray frame;
    frame.append(char((block.size() >> 8) & 0xFF));
    frame.append(char(block.size() & 0xFF));
    return frame + block;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte says where the input splits into the two blocks of a pair.
    const QByteArray pcm = fuzzBytes(data + 1, size - 1);
    const qsizetype split = (pcm.size() * data[0] / 255) & ~qsizetype(1);
    const QByteArray pcmA = pcm.left(split);
    const QByteArray pcmB = pcm.mid(split);

    const std::vector<int16_t> samples = samplesOf(pcm);
    const reference::Encoded expected = reference::encode(samples);
    FUZZ_CHECK(ImaAdpcmCodec::encode(samples) == expected.block);
    FUZZ_CHECK(int(expected.block.size()) == ImaAdpcmCodec::blockSize(samples.size()));

    QByteArray fromPcm(expected.block.size(), Qt::Uninitialized);
    ImaAdpcmCodec::encodePcmInto(pcm.constData(), samples.size(), reinterpret_cast<uint8_t*>(fromPcm.data()));
    FUZZ_CHECK(fromPcm == expected.block);

    const reference::Encoded expectedA = reference::encode(samplesOf(pcmA));
    const reference::Encoded expectedB = reference::encode(samplesOf(pcmB));
    QByteArray a(expectedA.block.size(), Qt::Uninitialized), b(expectedB.block.size(), Qt::Uninitialized);
    ImaAdpcmCodec::encodePcmPairInto(pcmA.constData(), std::size_t(pcmA.size() / 2),
                                     reinterpret_cast<uint8_t*>(a.data()), pcmB.constData(),
                                     std::size_t(pcmB.size() / 2), reinterpret_cast<uint8_t*>(b.data()));
    FUZZ_CHECK(a == expectedA.block && b == expectedB.block);

    // The decoder reproduces the encoder's predictor; a block of odd length carries one padding code.
    FUZZ_CHECK(ImaAdpcmCodec::decode(expected.block, int(samples.size())) == expected.predictors);

    // A frame is the length prefix and the block, and reads back as exactly that.
    const RedundancyManager frames;
    const QByteArray frame = frames.process(pcm);
    FUZZ_CHECK(frame == lengthPrefixed(expected.block));
    qsizetype offset = 0;
    FUZZ_CHECK(takeFrame(frame, offset) == expected.block && offset == frame.size());
    const QList<QByteArray> pair = frames.processAll({pcmA, pcmB, pcm});
    FUZZ_CHECK(pair.size() == 3 && pair[0] == lengthPrefixed(expectedA.block) &&
               pair[1] == lengthPrefixed(expectedB.block) && pair[2] == frame);

    // Cutting a chunk into pieces keeps every whole sample, in order.
    for (const bool quic : {false, true}) {
        QByteArray joined;
        for (const QByteArray& piece : cutChunk(pcm, quic)) {
            FUZZ_CHECK(!piece.isEmpty() && piece.size() % 2 == 0);
            FUZZ_CHECK(piece.size() <= (quic ? quicPieceBytes : maxFramePcmBytes));
            joined += piece;
        }
        FUZZ_CHECK(joined == pcm.left(pcm.size() & ~qsizetype(1)));
    }
    return 0;
}
