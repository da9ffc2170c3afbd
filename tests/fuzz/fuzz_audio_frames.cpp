// Frames read from outside bytes: takeFrame walks a stream of frames, decodeFrame takes exactly one.
// Properties: every frame taken re-encodes to the bytes it was read from, a rejected frame leaves the
// offset where it was, and the samples decoded equal those of the plain reference decoder.
#include "app_error.h"
#include "audio_frames.h"
#include "fuzz_check.h"
#include "reference_adpcm.h"

using namespace lingora;

namespace {

QByteArray frameOf(const QByteArray& block) {
    QByteArray frame;
    frame.append(char((block.size() >> 8) & 0xFF));
    frame.append(char(block.size() & 0xFF));
    return frame + block;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = fuzzBytes(data, size);

    qsizetype offset = 0;
    int frames = 0;
    while (offset < bytes.size()) {
        const qsizetype before = offset;
        QByteArray block;
        try {
            block = takeFrame(bytes, offset);
        } catch (const AppError&) {
            FUZZ_CHECK(offset == before);
            break;
        }
        ++frames;
        const QByteArray frame = frameOf(block);
        FUZZ_CHECK(block.size() >= 4 && block[2] == 0);
        FUZZ_CHECK(offset == before + frame.size());
        FUZZ_CHECK(bytes.mid(before, frame.size()) == frame);
        FUZZ_CHECK(decodeFrame(frame) == reference::decode(block));
    }

    // decodeFrame accepts the input exactly when it is one whole frame.
    bool decoded = true;
    try {
        decodeFrame(bytes);
    } catch (const AppError&) {
        decoded = false;
    }
    FUZZ_CHECK(decoded == (frames == 1 && offset == bytes.size()));
    return 0;
}
