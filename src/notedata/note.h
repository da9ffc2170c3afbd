// One saved session: a row of t_note. The fields carry the column names.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <mutex>
#include <optional>

namespace lingora {

class SqlStatement;

// Room for the stored bytes of many texts read at once (every note of a list), taken in blocks of
// 2 MiB that the system may back with huge pages: one page fault per block instead of one per
// 4 KiB, which is most of the cost of reading thousands of transcripts on a virtual machine. A
// block is returned once every text in it has been decoded or dropped.
class TextArena {
  public:
    // A copy of bytes, and what keeps its memory; a text too large to share a block gets its own.
    std::pair<QByteArray, std::shared_ptr<const void>> copy(QByteArrayView bytes);

  private:
    std::shared_ptr<char> block_;
    qsizetype used_ = 0;
};

// A text that may be absent, read and written like std::optional<QString>. Read from the
// database it keeps the stored UTF-8 bytes and turns them into a QString the first time it is
// read: a list of thousands of notes then pays nothing for the transcripts nobody opens, and a
// transcript read reads exactly what QString::fromUtf8 makes of the stored bytes.
class LazyText {
  public:
    LazyText() = default;
    LazyText(std::nullopt_t) {}
    LazyText(QString text) : text_(std::move(text)) {}
    LazyText(const char* text) : text_(QString::fromUtf8(text)) {}
    LazyText(std::optional<QString> text) : text_(std::move(text)) {}
    // Text stored as UTF-8 bytes, decoded on first read.
    static LazyText fromUtf8(QByteArray bytes);
    // The same for bytes copied into an arena.
    static LazyText fromUtf8(QByteArrayView bytes, TextArena& arena);

    bool has_value() const { return text_.has_value() || utf8_; }
    explicit operator bool() const { return has_value(); }
    // The text; the caller checks has_value() first, as with std::optional.
    const QString& operator*() const { return text_ ? *text_ : utf8_->text(); }
    QString& operator*() { return own(); }
    const QString* operator->() const { return &**this; }
    QString* operator->() { return &own(); }
    // Throws std::bad_optional_access when absent.
    const QString& value() const;
    QString value_or(const QString& fallback) const { return has_value() ? **this : fallback; }
    std::optional<QString> toOptional() const {
        return has_value() ? std::optional<QString>(**this) : std::nullopt;
    }
    void reset() {
        text_.reset();
        utf8_.reset();
    }

    friend bool operator==(const LazyText& a, const LazyText& b) {
        return a.has_value() == b.has_value() && (!a.has_value() || *a == *b);
    }
    friend bool operator==(const LazyText& a, const std::optional<QString>& b) {
        return a.has_value() == b.has_value() && (!a.has_value() || *a == *b);
    }
    friend bool operator==(const LazyText& a, const QString& b) { return a.has_value() && *a == b; }
    friend bool operator==(const LazyText& a, const char* b) { return a == QString::fromUtf8(b); }
    friend bool operator==(const LazyText& a, std::nullopt_t) { return !a.has_value(); }

  private:
    // The bytes and, once read, their text. Copies of a note share it; the first reader decodes,
    // under a once-flag, so that notes handed between threads may be read from either.
    class Utf8 {
      public:
        Utf8(QByteArray bytes, std::shared_ptr<const void> keeper)
            : bytes_(std::move(bytes)), keeper_(std::move(keeper)) {}
        const QString& text() const;

      private:
        // Released once decoded, so that a decoded note holds no arena block.
        mutable QByteArray bytes_;
        mutable std::shared_ptr<const void> keeper_;
        mutable std::once_flag decoded_;
        mutable QString text_;
    };
    // Text of this copy alone: a change never reaches the copies that share the bytes.
    QString& own();

    std::optional<QString> text_;
    std::shared_ptr<const Utf8> utf8_; // set only while text_ is not
};

struct Note {
    std::optional<qint64> id; // absent until stored
    std::optional<QString> title;
    std::optional<QString> create_at; // local time, "YYYY-MM-DD HH:MM:SS.mmm[uuu]"
    std::optional<qint64> duration;   // whole seconds of recording
    std::optional<QString> audio;     // file name in the recordings folder, empty without audio
    LazyText transcribe;              // JSON array of sections

    // Always the six keys; an absent value is an invalid (null) QVariant.
    QVariantMap toJson() const;
    // Takes a key only when its value has the expected type (integer or text); anything else
    // leaves the field absent.
    static Note fromJson(const QVariantMap& json);
    // The current row of a statement over t_note, by the same rules as fromJson; columns the
    // statement does not select stay absent. The transcript is decoded when it is first read.
    // With an arena, transcripts are kept in it (see TextArena).
    static Note fromRow(const SqlStatement& row, TextArena* arena = nullptr);

    bool operator==(const Note&) const = default;
};

} // namespace lingora

// A list of thousands of notes grows by moving its memory rather than each note: no member points
// into the note itself.
Q_DECLARE_TYPEINFO(lingora::LazyText, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(lingora::Note, Q_RELOCATABLE_TYPE);
