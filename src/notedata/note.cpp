/*
 * Converts notes to and from key-value maps and database rows, and holds transcripts as undecoded
 * bytes until they are read. A row's transcript is copied into an arena block or an array of its
 * own, and the first read decodes it and lets go of those bytes. Copies of a note share that one
 * decoded text until one of them is changed.
 */
#include "note.h"

#include "json_types.h"
#include "sql_statement.h"

#include <cstdlib>
#include <cstring>

#include <sys/mman.h>

namespace lingora {

namespace {
constexpr qsizetype blockBytes = 2 * 1024 * 1024;
} // namespace

std::pair<QByteArray, std::shared_ptr<const void>> TextArena::copy(QByteArrayView bytes) {
    // Above 256 KiB a text gets its own array, which needs no keeper. A block is therefore
    // abandoned with less than 256 KiB unused.
    if (bytes.size() > blockBytes / 8) {
        QByteArray own(bytes.data(), bytes.size());
        return {std::move(own), nullptr};
    }
    if (!block_ || blockBytes - used_ < bytes.size()) {
        // Aligned to its size, so that the block can be one huge page.
        char* memory = static_cast<char*>(std::aligned_alloc(blockBytes, blockBytes));
        if (!memory) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
        madvise(memory, blockBytes, MADV_HUGEPAGE); // a hint: without huge pages it is plain memory
#endif
        // Replacing block_ drops only the arena's reference; texts already handed out keep the old
        // block alive through their keeper.
        block_ = std::shared_ptr<char>(memory, [](char* p) { std::free(p); });
        used_ = 0;
    }
    char* at = block_.get() + used_;
    std::memcpy(at, bytes.data(), size_t(bytes.size()));
    used_ += bytes.size();
    // fromRawData neither copies nor owns, so the array is valid only as long as the block
    // returned beside it is held.
    return {QByteArray::fromRawData(at, bytes.size()), block_};
}

LazyText LazyText::fromUtf8(QByteArray bytes) {
    LazyText t;
    t.utf8_ = std::make_shared<const Utf8>(std::move(bytes), nullptr);
    return t;
}

LazyText LazyText::fromUtf8(QByteArrayView bytes, TextArena& arena) {
    auto [copy, keeper] = arena.copy(bytes);
    LazyText t;
    t.utf8_ = std::make_shared<const Utf8>(std::move(copy), std::move(keeper));
    return t;
}

const QString& LazyText::Utf8::text() const {
    std::call_once(decoded_, [this] {
        // Decoding must come before the keeper is released, because bytes_ may point into its
        // block.
        text_ = QString::fromUtf8(bytes_);
        bytes_ = QByteArray();
        keeper_.reset();
    });
    return text_;
}

const QString& LazyText::value() const {
    if (!has_value()) throw std::bad_optional_access();
    return **this;
}

// Moves this copy off the shared bytes before handing out a mutable reference. The text must be
// present, as with std::optional. Even a mere read through the non-const operators comes here.
QString& LazyText::own() {
    if (utf8_) {
        text_ = utf8_->text();
        utf8_.reset();
    }
    return *text_;
}

// NoteProvider::insertOrUpdate() uses these keys as column names, so each must match a column of
// the table. Reading the transcript here decodes it.
QVariantMap Note::toJson() const {
    using detail::orNull;
    return {
        {QStringLiteral("id"), orNull(id)},
        {QStringLiteral("title"), orNull(title)},
        {QStringLiteral("create_at"), orNull(create_at)},
        {QStringLiteral("duration"), orNull(duration)},
        {QStringLiteral("audio"), orNull(audio)},
        {QStringLiteral("transcribe"), orNull(transcribe.toOptional())},
    };
}

Note Note::fromJson(const QVariantMap& json) {
    using detail::integerOf;
    using detail::textOf;
    Note n;
    n.id = integerOf(json.value(QStringLiteral("id")));
    n.title = textOf(json.value(QStringLiteral("title")));
    n.create_at = textOf(json.value(QStringLiteral("create_at")));
    n.duration = integerOf(json.value(QStringLiteral("duration")));
    n.audio = textOf(json.value(QStringLiteral("audio")));
    n.transcribe = textOf(json.value(QStringLiteral("transcribe")));
    return n;
}

// The indexes into c follow the order of the names requested, so both lists must change together.
Note Note::fromRow(const SqlStatement& row, TextArena* arena) {
    // Column positions are looked up once per statement, not once per row.
    const std::vector<int>& c = row.positions({QLatin1StringView("id"), QLatin1StringView("title"),
                                               QLatin1StringView("create_at"), QLatin1StringView("duration"),
                                               QLatin1StringView("audio"), QLatin1StringView("transcribe")});
    Note n;
    n.id = row.integerAt(c[0]);
    n.title = row.textAt(c[1]);
    n.create_at = row.textAt(c[2]);
    n.duration = row.integerAt(c[3]);
    n.audio = row.textAt(c[4]);
    // utf8At() gives only a view, so the bytes are copied either way: into the arena, or into an
    // array of their own.
    if (const std::optional<QByteArrayView> bytes = row.utf8At(c[5]))
        n.transcribe = arena ? LazyText::fromUtf8(*bytes, *arena) : LazyText::fromUtf8(bytes->toByteArray());
    return n;
}

} // namespace lingora
