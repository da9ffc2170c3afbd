// Reading the audio of a WAV file in the one format the recognition stream takes.
#pragma once

#include <QByteArray>
#include <QFile>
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

// The PCM of such a file piece by piece, so that only one piece is in memory however long the file.
// The constructor checks the headers and throws AppError as readWavPcm does.
class WavReader {
  public:
    explicit WavReader(const QString& path);
    // The next piece of at most maxBytes (a whole number of samples when maxBytes is even); empty at
    // the end. Throws AppError when the file can no longer be read (cut short, removed).
    QByteArray next(qint64 maxBytes);
    bool atEnd() const { return at_ >= data_.bytes; }
    qint64 totalBytes() const { return data_.bytes; }
    qint64 position() const { return at_; }

  private:
    QString path_;
    WavData data_;
    QFile file_;
    qint64 at_ = 0;
};

} // namespace lingora
