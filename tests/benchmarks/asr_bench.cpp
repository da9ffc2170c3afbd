// The server's speech recogniser on a spoken sample: real-time factor on one core (decoding CPU time
// over audio time) and word error rate against the sample's text. Usage:
//   asr_bench <16 kHz mono s16le raw file> <reference text> [--path pcm|grpc|quic] [--chunk-ms N]
//             [--no-repair] [--realtime]
// --path: the audio as the recogniser gets it from each transport: plain samples (pcm, the default),
// one ADPCM frame per captured chunk (grpc), or the chunk cut into 512-sample QUIC pieces, one
// frame each (quic); frames are decoded as the server decodes them, their starts mended unless
// --no-repair. --chunk-ms: the capture chunk (the recorder's by default).
// --realtime feeds the chunks at the pace they would be captured and prints, per result, when it
// came relative to the start of the audio ("partial MS TEXT", "final MS TEXT"): the engine's own
// latency, the reference for the whole system's.
#include "audio_frames.h"
#include "audio_recorder.h"
#include "recognition/frame_start_repair.h"
#include "recognition/recognizer.h"

#include <QElapsedTimer>
#include <QThread>

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

QStringList wordsOf(const QString& text) {
    static const QRegularExpression notWord(QStringLiteral("[^a-z0-9' ]"));
    return text.toLower().replace(notWord, QStringLiteral(" ")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Word-level edit distance over the reference length.
double wordErrorRate(const QStringList& reference, const QStringList& hypothesis) {
    std::vector<int> row(hypothesis.size() + 1);
    for (int j = 0; j <= hypothesis.size(); ++j)
        row[j] = j;
    for (int i = 1; i <= reference.size(); ++i) {
        int diagonal = row[0];
        row[0] = i;
        for (int j = 1; j <= hypothesis.size(); ++j) {
            const int above = row[j];
            row[j] = std::min(
                {row[j] + 1, row[j - 1] + 1, diagonal + (reference[i - 1] == hypothesis[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return reference.isEmpty() ? 0 : double(row[hypothesis.size()]) / reference.size();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr,
                     "usage: asr_bench <raw s16le 16 kHz file> <reference text> [--path pcm|grpc|quic] "
                     "[--chunk-ms N] [--no-repair] [--realtime]\n");
        return 2;
    }
    QFile file(args[1]);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "asr_bench: cannot read %s\n", qPrintable(args[1]));
        return 1;
    }
    const QByteArray pcm = file.readAll();
    const auto option = [&](const char* name, const QString& fallback) {
        const qsizetype at = args.indexOf(QLatin1String(name));
        return at > 0 ? args.value(at + 1) : fallback;
    };
    const QString path = option("--path", QStringLiteral("pcm"));
    const int chunkMs = option("--chunk-ms", QString::number(lingora::AudioRecorder::chunkMs)).toInt();
    const bool repair = !args.contains(QStringLiteral("--no-repair"));
    const bool realtime = args.contains(QStringLiteral("--realtime"));
    if (chunkMs <= 0 || (path != "pcm" && path != "grpc" && path != "quic")) {
        std::fprintf(stderr, "asr_bench: --path pcm|grpc|quic, --chunk-ms a positive number\n");
        return 2;
    }
    std::vector<std::vector<int16_t>> chunks;
    const int kChunkBytes = chunkMs * 32;
    lingora::server::FrameStartRepair repairs;
    int64_t frames = 0;
    for (qsizetype at = 0; at < pcm.size(); at += kChunkBytes) {
        const QByteArray piece = pcm.mid(at, kChunkBytes);
        if (path == "pcm") {
            const auto* s = reinterpret_cast<const int16_t*>(piece.constData());
            chunks.emplace_back(s, s + piece.size() / 2);
            continue;
        }
        std::vector<int16_t> chunk;
        for (const QByteArray& framePcm : lingora::cutChunk(piece, path == "quic")) {
            const QByteArray frame = lingora::RedundancyManager().process(framePcm);
            const auto decoded = repair ? repairs.decode(frame) : lingora::decodeFrame(frame);
            // The decoder reads every nibble; an odd piece's padding nibble is no sample.
            chunk.insert(chunk.end(), decoded.begin(), decoded.begin() + framePcm.size() / 2);
            ++frames;
        }
        chunks.push_back(std::move(chunk));
    }
    lingora::server::RecognizerConfig config; // the shipped default: PocketSphinx, US English
    const double loadStart = threadSeconds();
    auto recognizer = lingora::server::makeRecognizer(config);
    const double loadSeconds = threadSeconds() - loadStart;

    QStringList finals;
    int partials = 0;
    const double start = threadSeconds();
    QElapsedTimer wall;
    wall.start();
    int64_t fedSamples = 0;
    const auto report = [&](const std::vector<lingora::server::RecognitionResult>& results) {
        for (const auto& r : results) {
            if (r.final)
                finals << r.text;
            else
                ++partials;
            if (realtime)
                std::printf("%s %lld %s\n", r.final ? "final" : "partial", qlonglong(wall.elapsed()),
                            qPrintable(r.text));
        }
        std::fflush(stdout);
    };
    for (const auto& chunk : chunks) {
        fedSamples += int64_t(chunk.size());
        if (realtime) {
            // A chunk is there once its last sample has been captured.
            const qint64 due = fedSamples * 1000 / lingora::server::Recognizer::kSampleRate;
            if (due > wall.elapsed()) QThread::msleep(quint64(due - wall.elapsed()));
        }
        report(recognizer->feed(chunk));
    }
    report(recognizer->finish());
    const double decodeSeconds = threadSeconds() - start;
    const double audioSeconds = double(pcm.size()) / 2 / lingora::server::Recognizer::kSampleRate;
    const QString heard = finals.join(QLatin1Char(' '));
    std::printf("audio %.2f s in %d ms chunks, path %s (%lld frames%s), model load %.2f s CPU, decoding "
                "%.2f s CPU: real-time factor %.3f\n",
                audioSeconds, chunkMs, qPrintable(path), qlonglong(frames),
                path != "pcm" && !repair ? ", starts not mended" : "", loadSeconds, decodeSeconds,
                decodeSeconds / audioSeconds);
    std::printf("partials %d, finals %lld\n", partials, qlonglong(finals.size()));
    std::printf("reference: %s\nheard:     %s\n", qPrintable(args[2]), qPrintable(heard));
    const QStringList reference = wordsOf(args[2]);
    const double rate = wordErrorRate(reference, wordsOf(heard));
    std::printf("word errors %lld of %lld\n", qlonglong(std::llround(rate * double(reference.size()))),
                qlonglong(reference.size()));
    std::printf("word error rate %.1f %%\n", 100 * rate);
    return 0;
}
