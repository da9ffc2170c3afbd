/*
 * Finds the audio in a WAV file by walking its chunks and reads it in sequence. locateWavData()
 * checks the format and returns the byte range, WavReader reads that range piece by piece, and
 * readWavPcm() takes it in a single piece.
 */
#include "wav_file.h"

#include "app_error.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>

namespace lingora {

WavData locateWavData(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw AppError(QStringLiteral("cannot read ") + path);
    const qint64 fileSize = f.size();
    const QByteArray riff = f.read(12);
    if (riff.size() < 12 || riff.left(4) != "RIFF" || riff.mid(8, 4) != "WAVE")
        throw AppError(path +
                       QStringLiteral(" is not a WAV file (convert it: sox IN -r 16000 -c 1 -b 16 OUT.wav)"));
    // Chunks follow the 12-byte RIFF header, each with a 4-byte id, a 4-byte little-endian size
    // and a body. With a 16-byte format chunk at 12 the next header is at 12 + 8 + 16 = 36, and if
    // that is the data chunk its audio starts at 44.
    qint64 at = 12;
    bool formatOk = false;
    while (at + 8 <= fileSize) {
        if (!f.seek(at)) break;
        const QByteArray head = f.read(8);
        if (head.size() < 8) break;
        const QByteArray id = head.left(4);
        const quint32 size = qFromLittleEndian<quint32>(head.constData() + 4);
        const qint64 body = at + 8;
        if (id == "fmt " && size >= 16 && body + 16 <= fileSize) {
            const QByteArray fmt = f.read(16);
            const auto* p = fmt.constData();
            // The fields are format tag (1 is PCM), channels, sample rate and, at offset 14, bits
            // per sample. Another tag is refused even if the samples are 16-bit PCM, as in the
            // extensible format.
            formatOk = fmt.size() == 16 && qFromLittleEndian<quint16>(p) == 1 &&
                       qFromLittleEndian<quint16>(p + 2) == 1 && qFromLittleEndian<quint32>(p + 4) == 16000 &&
                       qFromLittleEndian<quint16>(p + 14) == 16;
            if (!formatOk)
                throw AppError(
                    path +
                    QStringLiteral(
                        " is not 16 kHz mono 16-bit PCM (convert it: sox IN -r 16000 -c 1 -b 16 OUT.wav)"));
        } else if (id == "data") {
            if (!formatOk) throw AppError(path + QStringLiteral(": data before the format chunk"));
            // Whole 16-bit samples only: an odd trailing byte is not audio.
            const qint64 bytes = std::min<qint64>(size, fileSize - body) & ~qint64(1);
            // The file's real end limits the size given in the header, so a cut-off file yields
            // what is there: size 5000 with 1001 bytes left gives 1000. The result may be 0.
            return WavData{body, bytes};
        }
        // Chunks are padded to even length and the size leaves the pad byte out: a body of 5 bytes
        // at 44 puts the next header at 50.
        at = body + size + (size & 1);
    }
    throw AppError(path + QStringLiteral(": no audio data"));
}

QByteArray readWavPcm(const QString& path) {
    WavReader reader(path);
    QByteArray pcm = reader.next(reader.totalBytes());
    if (!reader.atEnd()) throw AppError(QStringLiteral("cannot read ") + path);
    return pcm;
}

WavReader::WavReader(const QString& path) : path_(path), data_(locateWavData(path)), file_(path) {
    if (!file_.open(QIODevice::ReadOnly) || !file_.seek(data_.offset))
        throw AppError(QStringLiteral("cannot read ") + path_);
}

QByteArray WavReader::next(qint64 maxBytes) {
    // A negative maxBytes counts as 0 and yields an empty piece, just as the end does.
    const qint64 want = std::min(std::max<qint64>(maxBytes, 0), data_.bytes - at_);
    if (want <= 0) return {};
    QByteArray piece = file_.read(want);
    // at_ moves on only after a complete read, so a short one is an error and never passes for the
    // end.
    if (piece.size() != want) throw AppError(QStringLiteral("cannot read ") + path_);
    at_ += piece.size();
    return piece;
}

} // namespace lingora
