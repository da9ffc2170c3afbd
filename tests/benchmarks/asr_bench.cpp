// The server's speech recogniser on a spoken sample: real-time factor on one core (decoding CPU time
// over audio time) and word error rate against the sample's text. Usage:
//   asr_bench <16 kHz mono s16le raw file> <reference text> [--adpcm] [--frame-ms N]
// --adpcm sends the audio through the client's ADPCM frames first, as the recognition stream gets it;
// --frame-ms sets the audio per frame (100 ms by default; the QUIC path sends 32 ms pieces).
#include "audio_frames.h"
#include "recognition/recognizer.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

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
        std::fprintf(stderr, "usage: asr_bench <raw s16le 16 kHz file> <reference text> [--adpcm]\n");
        return 2;
    }
    QFile file(args[1]);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "asr_bench: cannot read %s\n", qPrintable(args[1]));
        return 1;
    }
    const QByteArray pcm = file.readAll();
    const bool adpcm = args.contains(QStringLiteral("--adpcm"));
    const qsizetype frameAt = args.indexOf(QStringLiteral("--frame-ms"));
    const int frameMs = frameAt > 0 ? args.value(frameAt + 1).toInt() : 100;
    if (frameMs <= 0) {
        std::fprintf(stderr, "asr_bench: --frame-ms needs a positive number\n");
        return 2;
    }
    std::vector<std::vector<int16_t>> chunks;
    const int kChunkBytes = frameMs * 32;
    for (qsizetype at = 0; at < pcm.size(); at += kChunkBytes) {
        const QByteArray piece = pcm.mid(at, kChunkBytes);
        if (adpcm) {
            chunks.push_back(lingora::decodeFrame(lingora::RedundancyManager().process(piece)));
        } else {
            const auto* s = reinterpret_cast<const int16_t*>(piece.constData());
            chunks.emplace_back(s, s + piece.size() / 2);
        }
    }
    lingora::server::RecognizerConfig config; // the shipped default: PocketSphinx, US English
    const double loadStart = threadSeconds();
    auto recognizer = lingora::server::makeRecognizer(config);
    const double loadSeconds = threadSeconds() - loadStart;

    QStringList finals;
    int partials = 0;
    const double start = threadSeconds();
    for (const auto& chunk : chunks) {
        for (const auto& r : recognizer->feed(chunk)) {
            if (r.final)
                finals << r.text;
            else
                ++partials;
        }
    }
    for (const auto& r : recognizer->finish())
        finals << r.text;
    const double decodeSeconds = threadSeconds() - start;
    const double audioSeconds = double(pcm.size()) / 2 / lingora::server::Recognizer::kSampleRate;
    const QString heard = finals.join(QLatin1Char(' '));
    std::printf(
        "audio %.2f s in %d ms frames%s, model load %.2f s CPU, decoding %.2f s CPU: real-time factor %.3f\n",
        audioSeconds, frameMs, adpcm ? " (through ADPCM)" : "", loadSeconds, decodeSeconds,
        decodeSeconds / audioSeconds);
    std::printf("partials %d, finals %lld\n", partials, qlonglong(finals.size()));
    std::printf("reference: %s\nheard:     %s\n", qPrintable(args[2]), qPrintable(heard));
    std::printf("word error rate %.1f %%\n", 100 * wordErrorRate(wordsOf(args[2]), wordsOf(heard)));
    return 0;
}
