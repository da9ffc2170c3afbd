/*
 * Answers two streaming calls on a note, one with a document and one with a summary. Each handler
 * parses the note body, builds the complete list of pieces and returns a status; StreamCall
 * receives that handler along with the method's name. A body that cannot be parsed ends in
 * INVALID_ARGUMENT with the parser's reason.
 */
#include "note_service.h"

#include "content/docx_export.h"
#include "content/note_summary.h"
#include "stream_call.h"

namespace lingora::server {
namespace {

grpc::Status badNote(const QString& why) {
    return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, why.toStdString());
}

// Text made of white space alone does not count.
bool hasText(const NoteContent& note) {
    return std::any_of(note.sections.begin(), note.sections.end(),
                       [](const NoteSection& s) { return !s.original.trimmed().isEmpty(); });
}

grpc::Status documentPieces(const note::NoteFileRequest& request,
                            std::vector<note::NoteFileResponse>& pieces) {
    QString why;
    const auto note = parseNoteBody(request.notebody(), &why);
    if (!note) return badNote(why);
    const QByteArray file = noteToDocx(*note);
    // A file of 70000 bytes becomes pieces of 32768, 32768 and 4464 bytes; mid shortens the last
    // one by itself.
    for (qsizetype at = 0; at < file.size(); at += NoteService::kMaxPieceBytes) {
        auto& piece = pieces.emplace_back();
        piece.set_code(0);
        piece.set_message("ok");
        piece.set_content(file.mid(at, NoteService::kMaxPieceBytes).toStdString());
    }
    return grpc::Status::OK;
}

grpc::Status summaryPieces(const note::NoteFileRequest& request,
                           std::vector<note::AiSummaryResponse>& pieces) {
    QString why;
    const auto note = parseNoteBody(request.notebody(), &why);
    if (!note) return badNote(why);
    if (!hasText(*note)) {
        auto& refusal = pieces.emplace_back();
        // This refusal travels as a code inside a normal response, so the call's own status stays
        // OK.
        refusal.set_code(1);
        refusal.set_message("the note has no transcript to summarise");
        return grpc::Status::OK;
    }
    const SummaryLength length = request.type() == 2 ? SummaryLength::Panel : SummaryLength::Page;
    // Line by line, the way a language model's answer streams in; the pieces join to the summary.
    for (const QString& block : summarizeNote(*note, QString::fromStdString(request.tolang()), length)) {
        for (qsizetype from = 0; from < block.size();) {
            const qsizetype newline = block.indexOf(QLatin1Char('\n'), from);
            // The newline stays with its line, so "a\nb" is sent as "a\n" and "b" and joins back
            // exactly. An empty block yields no piece.
            const qsizetype to = newline < 0 ? block.size() : newline + 1;
            auto& piece = pieces.emplace_back();
            piece.set_code(0);
            piece.set_message("ok");
            piece.set_content(block.mid(from, to - from).toStdString());
            from = to;
        }
    }
    return grpc::Status::OK;
}

} // namespace

grpc::ServerWriteReactor<note::NoteFileResponse>*
NoteService::DownloadFile(grpc::CallbackServerContext*, const note::NoteFileRequest* request) {
    // The lambda copies the request pointer, not the message, and relies on gRPC keeping the
    // request until the call is done.
    return StreamCall<note::NoteFileResponse>::start(
        ctx_.env, "/note.NoteService/DownloadFile",
        [=](auto& pieces) { return documentPieces(*request, pieces); });
}

grpc::ServerWriteReactor<note::AiSummaryResponse>*
NoteService::AiSummary(grpc::CallbackServerContext*, const note::NoteFileRequest* request) {
    return StreamCall<note::AiSummaryResponse>::start(
        ctx_.env, "/note.NoteService/AiSummary",
        [=](auto& pieces) { return summaryPieces(*request, pieces); });
}

} // namespace lingora::server
