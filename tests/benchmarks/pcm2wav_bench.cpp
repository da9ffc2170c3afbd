// Converts one raw recording to WAV, for timing the conversion beside other tools.
#include "pcm_to_wav.h"

#include "async.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: pcm2wav_bench <in.pcm> <out.wav>\n");
        return 2;
    }
    QLoggingCategory::setFilterRules(QStringLiteral("lingora.*=false"));
    QElapsedTimer timer;
    timer.start();
    auto out = lingora::spawn(lingora::PcmToWav::convertPcmToWavFile(QString::fromLocal8Bit(argv[1]),
                                                                     QString::fromLocal8Bit(argv[2])));
    if (!out->done || out->error) {
        std::fprintf(stderr, "%s\n", qPrintable(out->errorText()));
        return 1;
    }
    // The conversion alone, without this program's start-up (loading its libraries takes ~40 ms).
    std::printf("conversion_us %lld\n", static_cast<long long>(timer.nsecsElapsed() / 1000));
    return 0;
}
