// Listing the notes of a large library: getAll over 10,000 notes with realistic transcripts, and
// the home list (the shown columns only, read on a worker) beside it.
#include "database_manager.h"
#include "note_provider.h"
#include "section.h"
#include "time_util.h"

#include "async.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

using namespace lingora;

namespace {

// Builds a note database of 10,000 generated notes under a temporary home, then times three ways
// of reading it back: the whole list, the whole list with its transcripts read, and the home list.
// The fill runs once, before the benchmarks and outside their timings, so they share one library,
// and each checks the number of notes it gets. The fill and the getAll benchmarks need their tasks
// to complete as soon as they are spawned; the home list is waited for instead.
constexpr int noteCount = 10'000;

// The machine may be shared: the fastest repetition says what the code costs, the median what a
// user waits.
double fastest(const std::vector<double>& v) {
    // Dereferencing needs a non-empty vector; Google Benchmark computes statistics only from two
    // or more repetitions.
    return *std::min_element(v.begin(), v.end());
}

template <typename T> T finish(QCoro::Task<T> task) {
    // Nothing here runs an event loop, so a task still suspended after spawn ends the program. The
    // value is read only once done and error have been checked.
    auto out = spawn(std::move(task));
    if (!out->done) qFatal("task did not complete");
    if (out->error) qFatal("%s", qPrintable(out->errorText()));
    return std::move(*out->value);
}

// A session of 5 to 60 sentences of 15 to 70 Chinese characters, each with its English translation.
QString transcript(std::mt19937& rng) {
    // Each of these characters is one UTF-16 unit, so indexing by unit picks a whole character.
    static const QString hanzi =
        QStringLiteral("今天我们讨论下一季度的产品计划和市场策略请大家注意时间安排会议记录由我负责整理"
                       "发布客户反馈需要尽快处理团队成员分工明确项目进度按时完成");
    static const QString words =
        QStringLiteral("the meeting plan market team product customer schedule report "
                       "progress budget release review quarter feedback ");
    std::uniform_int_distribution<int> sentences(5, 60), chars(15, 70);
    QList<Section> sections;
    const int n = sentences(rng);
    for (int i = 1; i <= n; ++i) {
        const int len = chars(rng);
        QString original, translation;
        for (int c = 0; c < len; ++c)
            original += hanzi[int(rng() % hanzi.size())];
        // Single letters and spaces are drawn, not words: 15 to 70 Chinese characters give 30 to
        // 140 here.
        for (int c = 0; c < len * 2; ++c)
            translation += words[int(rng() % words.size())];
        sections.append({i, i * 6, i == 1 ? std::nullopt : std::optional<qint64>(1), original, translation});
    }
    return encodeTranscript(sections);
}

void fillLibrary() {
    // The fixed seed repeats the same random sequence on each run; the dates and audio names still
    // follow the clock.
    std::mt19937 rng(42);
    SqlDatabase* db = finish(DatabaseManager::instance().database());
    const qint64 start = Runtime::clock().nowUs();
    // One transaction spans all the inserts instead of one per note. finish() makes each insert
    // complete inside it.
    db->transaction([&] {
        for (int i = 0; i < noteCount; ++i) {
            Note n;
            n.title = QStringLiteral("未命名 %1").arg(i + 1);
            // Notes lie one hour (3,600,000,000 µs) apart, going back from now: the last is 9,999
            // hours old, about 417 days.
            n.create_at = TimeUtil::createAtFromEpochUs(start - qint64(i) * 3'600'000'000);
            n.duration = int(rng() % 3600);
            n.audio = QStringLiteral("audio_%1.pcm").arg(start / 1000 - i);
            n.transcribe = transcript(rng);
            finish(NoteProvider::instance().insertOrUpdate(n));
        }
    });
}

void BM_GetAll(benchmark::State& state) {
    for (auto _ : state) {
        const QList<Note> notes = finish(NoteProvider::instance().getAll());
        if (notes.size() != noteCount) state.SkipWithError("wrong note count");
        benchmark::DoNotOptimize(notes.constData());
    }
    state.SetItemsProcessed(state.iterations() * noteCount);
}
BENCHMARK(BM_GetAll)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

// getAll whose caller then reads every transcript: the decoding getAll leaves to the first read.
void BM_GetAllReadingTranscripts(benchmark::State& state) {
    for (auto _ : state) {
        const QList<Note> notes = finish(NoteProvider::instance().getAll());
        qsizetype chars = 0;
        for (const Note& n : notes)
            chars += n.transcribe.value_or(QString()).size();
        if (notes.size() != noteCount || chars == 0) state.SkipWithError("wrong notes");
        benchmark::DoNotOptimize(chars);
    }
    state.SetItemsProcessed(state.iterations() * noteCount);
}
BENCHMARK(BM_GetAllReadingTranscripts)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

// What the home list loads: the columns it shows, read on a worker.
void BM_HomeList(benchmark::State& state) {
    for (auto _ : state) {
        const QList<Note> notes = runBlocking(NoteProvider::instance().getList());
        if (notes.size() != noteCount) state.SkipWithError("wrong note count");
        benchmark::DoNotOptimize(notes.constData());
    }
    state.SetItemsProcessed(state.iterations() * noteCount);
}
// The reading happens on a worker, so the calling thread's CPU time would miss it; wall time
// includes it.
BENCHMARK(BM_HomeList)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", fastest);

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    // Set before the application object and the first database access, so that paths derived from
    // these variables fall inside the temporary directory.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", QDir(home.path()).filePath(".local/share").toUtf8());
    qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath(".config").toUtf8());
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("lingora.*=false"));

    fillLibrary();
    const qint64 bytes = QFileInfo(DatabaseManager::defaultPath()).size();
    benchmark::AddCustomContext("notes", std::to_string(noteCount));
    benchmark::AddCustomContext("note.db", std::to_string(bytes / (1024 * 1024)) + " MiB");

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Runs while the application and the temporary directory still exist; both are destroyed only
    // when main returns.
    Runtime::reset();
    return 0;
}
