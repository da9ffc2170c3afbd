/*
 * Writes a note as a minimal Word document: a ZIP of three XML parts, namely the content types,
 * the package relationships and the document itself. noteToDocx packs them; documentXml builds the
 * document from the title and the sections, with one paragraph for the original and another for
 * the translation if there is one. The note's text passes through xmlText on its way in, so that
 * it cannot break the markup.
 */
#include "docx_export.h"

#include "zip_writer.h"

namespace lingora::server {
namespace {

const char* const kContentTypes =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Override PartName="/word/document.xml" )"
    R"(ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
    R"(</Types>)";

// Target must match the name noteToDocx gives the document part, and so must PartName in
// kContentTypes, or a reader cannot find or recognise it.
const char* const kRelationships =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" )"
    R"(Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" )"
    R"(Target="word/document.xml"/></Relationships>)";

// Characters XML 1.0 allows: tab, newline, carriage return, U+0020-U+D7FF, U+E000-U+FFFD and
// everything above U+FFFF. Control characters, U+FFFE, U+FFFF and lone surrogates are left out, so
// that any title or transcript gives a document a reader can open.
bool allowedInXml(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

QString xmlText(const QString& text) {
    QString clean;
    clean.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A surrogate pair is kept whole, and the extra ++i steps past its second half: U+1F600 is
        // D83D DE00. Half a pair fails both tests and is dropped.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            clean += c;
            clean += text[++i];
        } else if (!c.isSurrogate() && allowedInXml(c.unicode())) {
            clean += c;
        }
    }
    // Escaping comes last and adds only plain ASCII, so the result still holds nothing XML
    // forbids.
    return clean.toHtmlEscaped();
}

// One paragraph; `runProperties` styles its single run.
QString paragraph(const QString& text, const QString& runProperties = {}) {
    const QString props =
        runProperties.isEmpty() ? QString() : QStringLiteral("<w:rPr>%1</w:rPr>").arg(runProperties);
    // xml:space keeps spaces at either end of the text, which a reader may otherwise drop.
    return QStringLiteral("<w:p><w:r>%1<w:t xml:space=\"preserve\">%2</w:t></w:r></w:p>")
        .arg(props, xmlText(text));
}

// Minutes are not folded into hours: 75 seconds give [01:15] and 3725 give [62:05].
QString stamp(int seconds) {
    return QStringLiteral("[%1:%2] ")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QByteArray documentXml(const NoteContent& note) {
    // w:sz counts half-points, so 32 makes a 16-point title.
    QString body = paragraph(note.title.isEmpty() ? QStringLiteral("Transcript") : note.title,
                             QStringLiteral("<w:b/><w:sz w:val=\"32\"/>"));
    for (const NoteSection& s : note.sections) {
        body += paragraph(stamp(s.startSecond) + s.original);
        if (!s.translation.isEmpty())
            body += paragraph(s.translation, QStringLiteral("<w:color w:val=\"595959\"/>"));
    }
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
               "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
               "<w:body>%1<w:sectPr/></w:body></w:document>")
        .arg(body)
        .toUtf8();
}

} // namespace

QByteArray noteToDocx(const NoteContent& note) {
    ZipWriter zip;
    zip.add(QStringLiteral("[Content_Types].xml"), kContentTypes);
    zip.add(QStringLiteral("_rels/.rels"), kRelationships);
    zip.add(QStringLiteral("word/document.xml"), documentXml(note));
    return zip.finish();
}

} // namespace lingora::server
