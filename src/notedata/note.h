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
        explicit Utf8(QByteArray bytes) : bytes_(std::move(bytes)) {}
        const QString& text() const;

      private:
        QByteArray bytes_;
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
    static Note fromRow(const SqlStatement& row);

    bool operator==(const Note&) const = default;
};

} // namespace lingora

// A list of thousands of notes grows by moving its memory rather than each note: no member points
// into the note itself.
Q_DECLARE_TYPEINFO(lingora::LazyText, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(lingora::Note, Q_RELOCATABLE_TYPE);
