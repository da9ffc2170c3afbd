#include "note.h"

#include "json_types.h"

namespace lingora {

QVariantMap Note::toJson() const {
    using detail::orNull;
    return {
        {QStringLiteral("id"), orNull(id)},
        {QStringLiteral("title"), orNull(title)},
        {QStringLiteral("create_at"), orNull(create_at)},
        {QStringLiteral("duration"), orNull(duration)},
        {QStringLiteral("audio"), orNull(audio)},
        {QStringLiteral("transcribe"), orNull(transcribe)},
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

} // namespace lingora
