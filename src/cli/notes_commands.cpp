// notes and pcm2wav: the note store and recording files from the shell.
#include "commands.h"

#include "async.h"
#include "file_util.h"
#include "note_deletion.h"
#include "note_export.h"
#include "note_provider.h"
#include "pcm_to_wav.h"
#include "recording_sink.h"
#include "runtime.h"
#include "section.h"
#include "time_util.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace lingora::cli {

namespace {

// Compact form keeps a note on a single output line. "add" and "show" print through this; "list"
// builds its own object because it drops the transcript first.
QByteArray noteJson(const Note& note) {
    return QJsonDocument(QJsonObject::fromVariantMap(note.toJson())).toJson(QJsonDocument::Compact);
}

// A missing argument and a malformed one end the same way: value() yields an empty string past the
// end of the list, and toLongLong rejects that just as it rejects "12x". Zero and negative numbers
// parse, so they reach the note store as ordinary ids.
std::optional<qint64> idArgument(const QStringList& args, int at) {
    bool ok = false;
    const qint64 id = args.value(at).toLongLong(&ok);
    if (!ok) return std::nullopt;
    return id;
}

// notes add TITLE [TRANSCRIPT.json] [RECORDING.pcm]: a note as a finished session leaves it.
int addNote(const QStringList& args) {
    // args[0] is the subcommand itself, so two entries mean that a title is present.
    if (args.size() < 2) {
        printError(QStringLiteral("usage: lingora-cli notes add TITLE [TRANSCRIPT.json] [RECORDING.pcm]"));
        return 2;
    }
    Note note;
    note.title = args[1];
    note.create_at = TimeUtil::createAtNow();
    note.duration = 0;
    note.audio = QString();
    note.transcribe = QStringLiteral("[]");
    if (args.size() > 2) {
        QFile f(args[2]);
        if (!f.open(QIODevice::ReadOnly)) throw AppError(QStringLiteral("Error: cannot read ") + args[2]);
        const QString text = QString::fromUtf8(f.readAll());
        const QList<Section> sections = decodeTranscript(text); // refuses what a reader could not read
        // Stored as the encoder writes it, not as the text read from the file, so spacing and
        // layout of the input do not reach the note.
        note.transcribe = encodeTranscript(sections);
        // The longest section duration counts, not the sum: sections of 3, 9 and 5 give 9. A
        // section without a duration counts as 0.
        for (const Section& s : sections)
            note.duration = std::max(*note.duration, s.duration.value_or(0));
    }
    if (args.size() > 3) {
        QFile pcm(args[3]);
        if (!pcm.open(QIODevice::ReadOnly)) throw AppError(QStringLiteral("Error: cannot read ") + args[3]);
        const QString name = FileUtil::audioFileName(Runtime::clock().nowMs());
        RecordingSink sink(name, RecordingSink::Mode::Overwrite);
        // Copied in pieces of at most 1 MiB, so a long recording is not held in memory whole.
        while (!pcm.atEnd())
            sink.write(pcm.read(1 << 20));
        // The recording is closed before the note that names it is stored; an exception up to here
        // leaves no note behind.
        sink.close();
        note.audio = name;
        // 32000 bytes make one second and the division drops the remainder, so 80000 bytes count
        // as 2. The transcript's duration stands if it is longer.
        note.duration = std::max(*note.duration, pcm.size() / 32000);
    }
    printLine(noteJson(runBlocking(NoteProvider::instance().insertOrUpdate(note))));
    return 0;
}

// notes export ID --format docx|txt|srt|wav OUT: the files the note viewer exports.
int exportNote(const QStringList& args) {
    const QString usage = QStringLiteral("usage: lingora-cli notes export ID --format docx|txt|srt|wav OUT");
    const auto id = idArgument(args, 1);
    // "--format" counts only from index 2 on, after the subcommand and the ID. At index 1 it would
    // be standing where the ID belongs, and the call ends in the usage text.
    const qsizetype flag = args.indexOf(QStringLiteral("--format"));
    const auto format = flag >= 2 ? NoteExport::parseFormat(args.value(flag + 1)) : std::nullopt;
    QStringList rest = args.mid(2);
    // rest starts at args[2], hence the shift by 2. For "export 5 out.srt --format srt" flag is 3,
    // so two entries go from index 1 and only out.srt remains. The min keeps the count inside the
    // list when "--format" comes last without a value.
    if (flag >= 2) rest.remove(flag - 2, std::min<qsizetype>(2, rest.size() - (flag - 2)));
    if (!id || !format || rest.size() != 1) {
        printError(usage);
        return 2;
    }
    const auto note = runBlocking(NoteProvider::instance().getNote(*id));
    if (!note) {
        printError(QStringLiteral("no note %1").arg(*id));
        return 1;
    }
    runBlocking(NoteExport::exportTo(*note, *format, rest.first()));
    printLine(rest.first().toUtf8());
    return 0;
}

} // namespace

// Picks the subcommand and turns its outcome into an exit code: 0 for success, 1 for a failure or
// an unknown note, 2 for wrong usage. addNote and exportNote throw freely because the catch below
// prints their errors. An empty or unknown subcommand falls through to the usage text.
int notes(const QStringList& args) {
    const QString sub = args.value(0);
    try {
        if (sub == QLatin1String("list")) {
            // The list leaves transcripts out; "notes show ID" prints one.
            for (const Note& n : runBlocking(NoteProvider::instance().getList())) {
                QVariantMap listed = n.toJson();
                listed.remove(QStringLiteral("transcribe"));
                printLine(QJsonDocument(QJsonObject::fromVariantMap(listed)).toJson(QJsonDocument::Compact));
            }
            return 0;
        }
        if (sub == QLatin1String("show") || sub == QLatin1String("delete")) {
            const auto id = idArgument(args, 1);
            if (!id) {
                printError(QStringLiteral("usage: lingora-cli notes %1 ID").arg(sub));
                return 2;
            }
            if (sub == QLatin1String("show")) {
                const auto note = runBlocking(NoteProvider::instance().getNote(*id));
                if (!note) {
                    printError(QStringLiteral("no note %1").arg(*id));
                    return 1;
                }
                printLine(noteJson(*note));
                return 0;
            }
            // The count is printed even when it is 0; the exit code then tells that nothing was
            // deleted.
            const int removed = runBlocking(deleteNote(*id));
            printLine(QByteArray::number(removed));
            return removed > 0 ? 0 : 1;
        }
        if (sub == QLatin1String("add")) return addNote(args);
        if (sub == QLatin1String("export")) return exportNote(args);
    } catch (...) {
        printError(errorText(std::current_exception()));
        return 1;
    }
    printError(QStringLiteral(
        "usage: lingora-cli notes list|show ID|delete ID|add TITLE [TRANSCRIPT.json] [RECORDING.pcm]|"
        "export ID --format docx|txt|srt|wav OUT"));
    return 2;
}

int pcm2wav(const QStringList& args) {
    if (args.size() != 2) {
        printError(QStringLiteral("usage: lingora-cli pcm2wav IN.pcm OUT.wav"));
        return 2;
    }
    // Checked ahead of the conversion so that a wrong path gets its own message.
    if (!QFile::exists(args[0])) {
        printError(QStringLiteral("no such file: ") + args[0]);
        return 1;
    }
    try {
        runBlocking(PcmToWav::convertPcmToWavFile(args[0], args[1]));
    } catch (...) {
        printError(errorText(std::current_exception()));
        return 1;
    }
    return 0;
}

} // namespace lingora::cli
