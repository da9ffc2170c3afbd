#include "note_provider.h"
#include "service_slot.h"

#include "allocator_tuning.h"
#include "runtime.h"

namespace lingora {

NoteProvider& NoteProvider::instance() {
    static ServiceSlot<NoteProvider> slot([] { return std::make_unique<NoteProvider>(); });
    return slot.get();
}

NoteProvider::NoteProvider() : BaseProvider<Note>(QStringLiteral("t_note")) {}

QCoro::Task<Note> NoteProvider::insertOrUpdate(Note note) {
    SqlDatabase* db = co_await database();
    const QVariantMap json = note.toJson();
    DatabaseManager::instance().write(
        [&] { db->execute(detail::insertOrReplaceStatement(table(), json.keys()), json.values()); });
    note.id = db->lastInsertRowId();
    // A note's row holds its whole transcript, and a live session rewrites it every few minutes.
    // The pages cached for the old and new row and the encoding buffers would otherwise stay
    // resident, in steps that grow with the transcript.
    db->releaseMemory();
    releaseFreeHeap();
    qCInfo(lcNotes).noquote() << QStringLiteral("插入 %1").arg(*note.id);
    co_return note;
}

QCoro::Task<std::optional<Note>> NoteProvider::getNote(std::optional<qint64> id) {
    if (!id) co_return std::nullopt;
    co_return co_await getById(*id);
}

QCoro::Task<QList<Note>> NoteProvider::getList() {
    return getAllColumns({QStringLiteral("id"), QStringLiteral("title"), QStringLiteral("create_at"),
                          QStringLiteral("duration"), QStringLiteral("audio")});
}

} // namespace lingora
