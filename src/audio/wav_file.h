// Reading the audio of a WAV file in the one format the recognition stream takes.
#pragma once

#include <QByteArray>
#include <QString>

namespace lingora {

// Where the audio of a 16 kHz mono 16-bit WAV file lies: its byte offset and length (whole samples).
// Reads the headers only. Throws AppError as readWavPcm does.
struct WavData {
    qint64 offset = 0;
    qint64 bytes = 0;
};
WavData locateWavData(const QString& path);

// The PCM of a 16 kHz mono 16-bit WAV file. Throws AppError naming the reason (unreadable, not a
// WAV file, another format, no audio) and how to convert the file.
QByteArray readWavPcm(const QString& path);

} // namespace lingora
