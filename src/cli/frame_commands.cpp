// frame and unframe: the audio frame pipeline on standard input and output.
#include "commands.h"

#include "app_error.h"
#include "audio_frames.h"
#include "ima_adpcm.h"

#include <QtEndian>

#include <cstdio>

namespace lingora::cli {

// Exit code 2 means a bad option, found before stdin is read. With --quic nothing is written when
// cutChunk gives no pieces; without it one frame still comes out.
int frame(const QStringList& args) {
    bool quic = false;
    for (const QString& a : args) {
        if (a == QLatin1String("--quic"))
            quic = true;
        else {
            printError(QStringLiteral("frame: unknown option ") + a);
            return 2;
        }
    }
    const QByteArray pcm = readAllStdin();
    RedundancyManager frames;
    QList<QByteArray> pieces = cutChunk(pcm, quic);
    // The whole input is one chunk; an empty input still makes one (empty) gRPC frame.
    if (pieces.isEmpty() && !quic) pieces.append(QByteArray());
    for (const QByteArray& piece : pieces) {
        const QByteArray f = frames.process(piece);
        std::fwrite(f.constData(), 1, std::size_t(f.size()), stdout);
    }
    std::fflush(stdout);
    return 0;
}

int unframe(const QStringList& args) {
    if (!args.isEmpty()) {
        printError(QStringLiteral("unframe: takes no arguments"));
        return 2;
    }
    const QByteArray data = readAllStdin();
    qsizetype offset = 0;
    try {
        // takeFrame has to move offset past the frame it returns, or this loop would not end.
        while (offset < data.size()) {
            for (int16_t s : ImaAdpcmCodec::decode(takeFrame(data, offset))) {
                char le[2];
                // The byte order is fixed rather than the machine's: 0x1234 goes out as 34 12.
                qToLittleEndian(s, le);
                std::fwrite(le, 1, 2, stdout);
            }
        }
    } catch (const AppError& e) {
        // Samples written before the failure are kept: they are flushed first, then the message
        // names the offset reached.
        std::fflush(stdout);
        printError(QStringLiteral("unframe: at byte %1: %2").arg(offset).arg(e.text()));
        return 1;
    }
    std::fflush(stdout);
    return 0;
}

} // namespace lingora::cli
