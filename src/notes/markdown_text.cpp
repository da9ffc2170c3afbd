/*
 * Two independent routes from Markdown to plain text: one edits the source with regular
 * expressions and never parses it, the other has QTextDocument render HTML and then takes that
 * apart again. The first treats marks literally wherever they stand; the second follows the
 * Markdown parser.
 */
#include "markdown_text.h"

#include <QRegularExpression>
#include <QTextDocument>

namespace lingora::MarkdownText {

namespace {

// The entities an HTML writer puts into text: the five named ones, the non-breaking space and
// numeric references.
QString decodeEntities(const QString& html) {
    static const QRegularExpression entity(QStringLiteral("&(#x?[0-9a-fA-F]+|amp|lt|gt|quot|apos|nbsp);"));
    QString out;
    qsizetype from = 0;
    for (auto it = entity.globalMatch(html); it.hasNext();) {
        // One pass only, and decoded text is not scanned again: "&amp;lt;" becomes "&lt;", not
        // "<".
        const auto m = it.next();
        out += QStringView(html).mid(from, m.capturedStart() - from);
        const QString name = m.captured(1);
        if (name == QLatin1String("amp"))
            out += u'&';
        else if (name == QLatin1String("lt"))
            out += u'<';
        else if (name == QLatin1String("gt"))
            out += u'>';
        else if (name == QLatin1String("quot"))
            out += u'"';
        else if (name == QLatin1String("apos"))
            out += u'\'';
        else if (name == QLatin1String("nbsp"))
            out += u' ';
        else {
            const bool hex = name.startsWith(QLatin1String("#x"));
            // "&#x41;" drops two characters and reads "41" in base 16, "&#65;" drops one and reads
            // base 10; both give 65, "A".
            const uint code = name.mid(hex ? 2 : 1).toUInt(nullptr, hex ? 16 : 10);
            out += QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
        }
        from = m.capturedEnd();
    }
    out += QStringView(html).mid(from);
    return out;
}

} // namespace

QString panelPlainText(const QString& markdown) {
    static const QRegularExpression heading(QStringLiteral("^#+\\s+"), QRegularExpression::MultilineOption);
    static const QRegularExpression emphasis(QStringLiteral("\\*\\*|__|\\*|_"));
    static const QRegularExpression link(QStringLiteral("\\[([^\\]]*)\\]\\([^)]*\\)"));
    QString text = markdown;
    // Needs white space after the marks, so "#tag" stays as it is.
    text.remove(heading);
    text.remove(emphasis);
    text.replace(link, QStringLiteral("\\1"));
    return text.trimmed();
}

QString pagePlainText(const QString& markdown) {
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    QTextDocument document;
    document.setMarkdown(markdown);
    QString html = document.toHtml();
    // Only the body: the head carries a style sheet whose text is no part of the content.
    const qsizetype body = html.indexOf(QLatin1String("<body"));
    if (body >= 0) html = html.mid(body);
    // Tags must go before entities are decoded, or a literal "&lt;b&gt;" in the text would turn
    // into a tag and vanish.
    html.remove(tag);
    return decodeEntities(html).trimmed();
}

} // namespace lingora::MarkdownText
