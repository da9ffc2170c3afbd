// Turns a raw recording (16 kHz mono 16-bit little-endian PCM) into a playable WAV file.
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

namespace lingora {

class PcmToWav {
  public:
    static constexpr qint64 headerSize = 44;
    static constexpr qint64 pieceSize = 40'960;

    static QByteArray wavHeader(quint32 pcmBytes);

    // Writes the header for the raw file's length and then its bytes, one piece at a time. A missing
    // raw file is logged and creates nothing. Throws AppError on a read or write error; the WAV file
    // appears only once complete. An existing output is replaced only when it is a regular file with
    // no other hard links and not the raw file itself; anything else is refused with AppError.
    static QCoro::Task<void> convertPcmToWavFile(QString pcmPath, QString wavPath);
};

} // namespace lingora
