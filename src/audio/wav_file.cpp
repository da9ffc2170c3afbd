#include "wav_file.h"

#include "app_error.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>

namespace lingora {

QByteArray readWavPcm(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw AppError(QStringLiteral("cannot read ") + path);
    const QByteArray all = f.readAll();
    if (all.size() < 12 || all.left(4) != "RIFF" || all.mid(8, 4) != "WAVE")
        throw AppError(path +
                       QStringLiteral(" is not a WAV file (convert it: sox IN -r 16000 -c 1 -b 16 OUT.wav)"));
    qsizetype at = 12;
    bool formatOk = false;
    while (at + 8 <= all.size()) {
        const QByteArray id = all.mid(at, 4);
        const quint32 size = qFromLittleEndian<quint32>(all.constData() + at + 4);
        const qsizetype body = at + 8;
        if (id == "fmt " && size >= 16 && body + 16 <= all.size()) {
            const auto* p = all.constData() + body;
            formatOk = qFromLittleEndian<quint16>(p) == 1 && qFromLittleEndian<quint16>(p + 2) == 1 &&
                       qFromLittleEndian<quint32>(p + 4) == 16000 && qFromLittleEndian<quint16>(p + 14) == 16;
            if (!formatOk)
                throw AppError(
                    path +
                    QStringLiteral(
                        " is not 16 kHz mono 16-bit PCM (convert it: sox IN -r 16000 -c 1 -b 16 OUT.wav)"));
        } else if (id == "data") {
            if (!formatOk) throw AppError(path + QStringLiteral(": data before the format chunk"));
            // Whole 16-bit samples only: an odd trailing byte is not audio.
            const qsizetype bytes = std::min<qsizetype>(size, all.size() - body) & ~qsizetype(1);
            return all.mid(body, bytes);
        }
        at = body + size + (size & 1);
    }
    throw AppError(path + QStringLiteral(": no audio data"));
}

} // namespace lingora
