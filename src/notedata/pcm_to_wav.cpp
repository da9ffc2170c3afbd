#include "pcm_to_wav.h"

#include "app_error.h"
#include "logging.h"

#include <QFile>
#include <QSaveFile>
#include <QtEndian>

#include <array>
#include <filesystem>

#ifdef __linux__
#include <unistd.h>
#endif
#include <limits>

namespace lingora {

namespace {

constexpr quint32 sampleRate = 16'000;
constexpr quint16 channels = 1;
constexpr quint16 bitsPerSample = 16;
constexpr quint16 blockAlign = channels * bitsPerSample / 8;

void put32(QByteArray& out, quint32 v) {
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

void put16(QByteArray& out, quint16 v) {
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

[[noreturn]] void fail(const QString& action, const QFileDevice& file) {
    throw AppError(
        QStringLiteral("Error: cannot %1 %2: %3").arg(action, file.fileName(), file.errorString()));
}

// The WAV file is renamed over the output at the end, so an existing output must be something a
// rename may replace: not the recording itself (under any name), not a device, pipe or folder, and
// not a file with other hard links, which the rename would split from them. Writing through such a
// link instead would change the file under every name in place, half-written if the conversion
// stopped midway; refusing leaves every name as it was.
void checkOutput(const QString& pcmPath, const QString& wavPath) {
    namespace fs = std::filesystem;
    const fs::path in(pcmPath.toStdU16String());
    const fs::path out(wavPath.toStdU16String());
    std::error_code error;
    const fs::file_status status = fs::status(out, error); // follows symbolic links
    if (status.type() == fs::file_type::not_found) return;
    if (error)
        throw AppError(QStringLiteral("Error: cannot write %1: %2")
                           .arg(wavPath, QString::fromStdString(error.message())));
    if (fs::equivalent(in, out, error))
        throw AppError(QStringLiteral("Error: %1 is the recording %2 itself; choose another output file")
                           .arg(wavPath, pcmPath));
    if (!fs::is_regular_file(status))
        throw AppError(
            QStringLiteral("Error: %1 exists and is not a regular file; it is left as it is").arg(wavPath));
    if (const auto links = fs::hard_link_count(out, error); !error && links > 1)
        throw AppError(
            QStringLiteral(
                "Error: %1 has %2 hard links; replacing it would split them, so it is left as it is")
                .arg(wavPath)
                .arg(links));
}

} // namespace

QByteArray PcmToWav::wavHeader(quint32 pcmBytes) {
    QByteArray h;
    h.reserve(headerSize);
    h.append("RIFF");
    put32(h, pcmBytes + 36);
    h.append("WAVEfmt ");
    put32(h, 16);
    put16(h, 1);
    put16(h, channels);
    put32(h, sampleRate);
    put32(h, sampleRate * blockAlign);
    put16(h, blockAlign);
    put16(h, bitsPerSample);
    h.append("data");
    put32(h, pcmBytes);
    return h;
}

QCoro::Task<void> PcmToWav::convertPcmToWavFile(QString pcmPath, QString wavPath) {
    qCInfo(lcNotes).noquote() << QStringLiteral("pcm %1 -> %2").arg(pcmPath, wavPath);
    QFile pcm(pcmPath);
    if (!pcm.exists()) {
        qCInfo(lcNotes).noquote() << QStringLiteral("音频文件不存在：%1").arg(pcmPath);
        co_return;
    }
    // Unbuffered: every piece goes straight between the two files, with no copy through QFile's buffer.
    if (!pcm.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) fail(QStringLiteral("read"), pcm);
    checkOutput(pcmPath, wavPath);
    const qint64 length = pcm.size();
    if (length > qint64(std::numeric_limits<quint32>::max()) - 36)
        throw AppError(QStringLiteral("Error: %1 is too long for a WAV file").arg(pcmPath));

    // Written beside the target and renamed at the end, so a player never sees half a file.
    QSaveFile wav(wavPath);
    if (!wav.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) fail(QStringLiteral("write"), wav);
    const QByteArray header = wavHeader(quint32(length));
    if (wav.write(header) != header.size()) fail(QStringLiteral("write"), wav);

    // Exactly the length the header states, even if the recording grows meanwhile.
    qint64 left = length;
#ifdef __linux__
    // The kernel copies each piece from file to file without bringing it through this process.
    // Anything it cannot do this way (another file system, an old kernel) falls back to read/write.
    while (left > 0) {
        const ssize_t moved = ::copy_file_range(pcm.handle(), nullptr, wav.handle(), nullptr,
                                                size_t(std::min<qint64>(left, pieceSize)), 0);
        if (moved <= 0) break;
        left -= moved;
    }
    if (left > 0 && left != length && !pcm.seek(length - left)) fail(QStringLiteral("read"), pcm);
#endif
    std::array<char, pieceSize> piece;
    while (left > 0) {
        const qint64 got = pcm.read(piece.data(), std::min<qint64>(left, pieceSize));
        if (got < 0) fail(QStringLiteral("read"), pcm);
        if (got == 0) throw AppError(QStringLiteral("Error: %1 shrank while it was converted").arg(pcmPath));
        if (wav.write(piece.data(), got) != got) fail(QStringLiteral("write"), wav);
        left -= got;
    }
    if (!wav.commit()) fail(QStringLiteral("write"), wav);
}

} // namespace lingora
