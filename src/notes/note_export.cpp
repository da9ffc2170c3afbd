/*
 * Builds the export files of a note. exportTo() is the entry that picks the route: audio is
 * converted from the raw recording, the document is fetched from the server, and the two text
 * formats are made here from the decoded transcript. Section and note durations are in seconds,
 * while subtitle times are in milliseconds. Failures surface as AppError, and writeBytes() is the
 * shared last step for everything but audio.
 */
#include "note_export.h"

#include "app_error.h"
#include "file_util.h"
#include "grpc_client.h"
#include "note_file_names.h"
#include "pcm_to_wav.h"
#include "time_util.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace lingora::NoteExport {

namespace {

constexpr qint64 lastCueMs = 5000;

// Makes absent and blank text the same, so callers need only test isEmpty().
QString blankless(const std::optional<QString>& text) {
    return text.value_or(QString()).trimmed();
}

} // namespace

std::optional<Format> parseFormat(const QString& name) {
    const QString n = name.toLower();
    if (n == QLatin1String("docx")) return Format::Docx;
    if (n == QLatin1String("txt")) return Format::Txt;
    if (n == QLatin1String("srt")) return Format::Srt;
    if (n == QLatin1String("wav")) return Format::Wav;
    return std::nullopt;
}

QString extension(Format format) {
    switch (format) {
    case Format::Docx:
        return QStringLiteral("docx");
    case Format::Txt:
        return QStringLiteral("txt");
    case Format::Srt:
        return QStringLiteral("srt");
    case Format::Wav:
        return QStringLiteral("wav");
    }
    return {};
}

QString noteBody(const Note& note) {
    return QString::fromUtf8(
        QJsonDocument(QJsonObject::fromVariantMap(note.toJson())).toJson(QJsonDocument::Compact));
}

// A section without any text still gets its time line here, unlike in subRip().
QString transcriptText(const Note& note, const QList<Section>& sections) {
    QString out;
    out += note.title.value_or(QString()) + u'\n';
    out += TimeUtil::formatDateString(note.create_at) + QStringLiteral("  ") +
           TimeUtil::formatDuration(note.duration.value_or(0)) + u'\n';
    for (const Section& s : sections) {
        out += QStringLiteral("\n[%1]\n").arg(TimeUtil::formatDuration(s.duration.value_or(0)));
        const QString original = blankless(s.original);
        const QString translation = blankless(s.translation);
        if (!original.isEmpty()) out += original + u'\n';
        if (!translation.isEmpty()) out += translation + u'\n';
    }
    return out;
}

QString subRipTime(qint64 ms) {
    // Negative times count as zero. 3725042 ms gives 1 hour, 62 % 60 = 2 minutes, 3725 % 60 = 5
    // seconds and 42 ms: "01:02:05,042". Hours are not wrapped.
    ms = std::max<qint64>(0, ms);
    return QStringLiteral("%1:%2:%3,%4")
        .arg(ms / 3'600'000, 2, 10, QLatin1Char('0'))
        .arg(ms / 60'000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

QString subRip(const QList<Section>& sections, std::optional<qint64> noteDuration) {
    QString out;
    int cue = 0;
    for (int i = 0; i < sections.size(); ++i) {
        const Section& s = sections[i];
        const QString original = blankless(s.original);
        const QString translation = blankless(s.translation);
        // Skipped before the counter moves, so cue numbers have no gaps. The start of a skipped
        // section still ends the cue before it.
        if (original.isEmpty() && translation.isEmpty()) continue;
        const qint64 start = s.duration.value_or(0) * 1000;
        // Sections starting at 3 and 7 in a note of 12 seconds give 3000 to 7000 and 7000 to
        // 12000.
        qint64 end = i + 1 < sections.size() ? sections[i + 1].duration.value_or(0) * 1000
                                             : noteDuration.value_or(0) * 1000;
        // Covers equal or falling starts and an absent note duration, which counts as 0: a last
        // section at 7 then runs from 7000 to 12000.
        if (end <= start) end = start + lastCueMs;
        // The empty line that separates cues goes before each one but the first.
        if (!out.isEmpty()) out += u'\n';
        out += QString::number(++cue) + u'\n';
        out += subRipTime(start) + QStringLiteral(" --> ") + subRipTime(end) + u'\n';
        // A blank line would end the cue early; a text's own line breaks become spaces.
        if (!original.isEmpty()) out += QString(original).replace(u'\n', u' ') + u'\n';
        if (!translation.isEmpty()) out += QString(translation).replace(u'\n', u' ') + u'\n';
    }
    return out;
}

// The note is taken by value because the coroutine may still need it after the caller's own copy
// is gone.
QCoro::Task<QByteArray> documentBytes(Note note) {
    auto opening = GrpcClient::instance().downloadFile(noteBody(note));
    auto stream = co_await opening;
    QByteArray bytes;
    for (;;) {
        auto reading = stream->next();
        auto piece = co_await reading;
        if (!piece) break;
        bytes += QByteArray::fromStdString(piece->content());
    }
    // Checked before anything is written, so exportTo() leaves an existing file alone when the
    // server sends nothing.
    if (bytes.isEmpty()) throw AppError(QStringLiteral("Error: the document came back empty"));
    co_return bytes;
}

QCoro::Task<void> writeWav(Note note, QString wavPath) {
    const auto raw = FileUtil::recordingPath(note.audio.value_or(QString()));
    // Both a name that yields no path and a missing file end here, before wavPath is touched.
    if (!raw || !QFileInfo::exists(*raw)) throw AppError(QStringLiteral("Error: the note has no recording"));
    auto converting = PcmToWav::convertPcmToWavFile(*raw, wavPath);
    co_await converting;
    if (!QFileInfo::exists(wavPath)) throw AppError(QStringLiteral("Error: cannot write ") + wavPath);
}

QString fileName(const Note& note, Format format) {
    switch (format) {
    case Format::Wav:
        return exportedAudioName(note);
    case Format::Docx:
        return exportedDocumentName(note);
    default:
        break;
    }
    return TimeUtil::formatDateSimplify(note.create_at) +
           FileUtil::safeExportName(FileUtil::getSafeFileName(note.title)) + u'.' + extension(format);
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces the target only in commit(). If opening,
    // writing or committing fails, a file already at path keeps its content.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw AppError(QStringLiteral("Error: cannot write %1: %2").arg(path, file.errorString()));
}

QCoro::Task<void> exportTo(Note note, Format format, QString path) {
    switch (format) {
    case Format::Wav: {
        auto writing = writeWav(note, path);
        co_await writing;
        co_return;
    }
    case Format::Docx: {
        auto fetching = documentBytes(note);
        writeBytes(path, co_await fetching);
        co_return;
    }
    case Format::Txt:
    case Format::Srt:
        break;
    }
    // An absent transcript is read as an empty list. With no sections, the text format still has
    // its title and date lines, while the subtitle file is empty.
    const QList<Section> sections = decodeTranscript(note.transcribe.value_or(QStringLiteral("[]")));
    const QString text =
        format == Format::Txt ? transcriptText(note, sections) : subRip(sections, note.duration);
    writeBytes(path, text.toUtf8());
}

} // namespace lingora::NoteExport
