#include "note.h"

#include "json_types.h"
#include "sql_statement.h"

namespace lingora {

LazyText LazyText::fromUtf8(QByteArray bytes) {
    LazyText t;
    t.utf8_ = std::make_shared<const Utf8>(std::move(bytes));
    return t;
}

const QString& LazyText::Utf8::text() const {
    std::call_once(decoded_, [this] { text_ = QString::fromUtf8(bytes_); });
    return text_;
}

const QString& LazyText::value() const {
    if (!has_value()) throw std::bad_optional_access();
    return **this;
}

QString& LazyText::own() {
    if (utf8_) {
        text_ = utf8_->text();
        utf8_.reset();
    }
    return *text_;
}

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

Note Note::fromRow(const SqlStatement& row) {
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
    if (std::optional<QByteArray> bytes = row.utf8At(c[5]))
        n.transcribe = LazyText::fromUtf8(std::move(*bytes));
    return n;
}

} // namespace lingora
