// The WAV reader on any file. Properties: locateWavData finds the same audio as a plain in-memory
// reading of the chunks, readWavPcm returns exactly those bytes, and a file either is refused with
// AppError by both or accepted by both.
#include "app_error.h"
#include "fuzz_check.h"
#include "wav_file.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <optional>

using namespace lingora;

namespace {

// RIFF/WAVE, then chunks (id, 32-bit little-endian size, body padded to even): the audio is the body
// of the first "data" chunk, after a "fmt " chunk saying PCM, mono, 16 kHz, 16 bits.
std::optional<WavData> referenceLocate(const QByteArray& f) {
    auto u16 = [&](qint64 at) { return qFromLittleEndian<quint16>(f.constData() + at); };
    auto u32 = [&](qint64 at) { return qFromLittleEndian<quint32>(f.constData() + at); };
    if (f.size() < 12 || !f.startsWith("RIFF") || f.mid(8, 4) != "WAVE") return std::nullopt;
    bool format = false;
    for (qint64 at = 12; at + 8 <= f.size();) {
        const QByteArray id = f.mid(at, 4);
        const qint64 length = u32(at + 4);
        const qint64 body = at + 8;
        if (id == "fmt " && length >= 16 && body + 16 <= f.size()) {
            format = u16(body) == 1 && u16(body + 2) == 1 && u32(body + 4) == 16000 && u16(body + 14) == 16;
            if (!format) return std::nullopt;
        } else if (id == "data") {
            if (!format) return std::nullopt;
            return WavData{body, std::min(length, f.size() - body) / 2 * 2};
        }
        at = body + length + length % 2;
    }
    return std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("input.wav"));
    const QByteArray bytes = fuzzBytes(data, size);
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                   file.write(bytes) == bytes.size());
    }

    const std::optional<WavData> expected = referenceLocate(bytes);
    std::optional<WavData> found;
    try {
        found = locateWavData(path);
    } catch (const AppError&) {
    }
    FUZZ_CHECK(found.has_value() == expected.has_value());
    if (!found) {
        bool refused = false;
        try {
            readWavPcm(path);
        } catch (const AppError&) {
            refused = true;
        }
        FUZZ_CHECK(refused);
        return 0;
    }
    FUZZ_CHECK(found->offset == expected->offset && found->bytes == expected->bytes);
    FUZZ_CHECK(readWavPcm(path) == bytes.mid(found->offset, found->bytes));
    return 0;
}
