/*
 * Parses a web translation request and builds its JSON reply. The registered handler takes the
 * first listed engine, merges the request's query and form values, and hands them to
 * answerWebTranslation, which works from its arguments alone. Nothing is kept between requests,
 * but the handler holds a reference to the engines, so these must outlive the routes.
 */
#include "web_translation.h"

#include "content/languages.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUrlQuery>

namespace lingora::server {
namespace {

// Query values first; a form body adds to them and wins where both name a value.
QUrlQuery valuesOf(const HttpRequestCopy& request) {
    QUrlQuery values(request.url);
    if (request.contentType.startsWith("application/x-www-form-urlencoded")) {
        // In a form body "+" is a space.
        const QUrlQuery form(QString::fromUtf8(request.body).replace(QLatin1Char('+'), QLatin1Char(' ')));
        // Removing the key first means the last of several form values wins too: with ?tl=de and
        // the body tl=fr&tl=es, the result is tl=es. Decoding comes after the "+" replacement, so
        // "a+b%2Bc" reads as "a b+c".
        for (const auto& [key, value] : form.queryItems(QUrl::FullyDecoded)) {
            values.removeAllQueryItems(key);
            values.addQueryItem(key, value);
        }
    }
    return values;
}

// A missing key gives an empty string, and trimming makes a blank value count as missing as well.
QString value(const QUrlQuery& values, const char* key) {
    return values.queryItemValue(QLatin1String(key), QUrl::FullyDecoded).trimmed();
}

QJsonArray supportedPairs(const TranslationEngine& engine) {
    QJsonArray out;
    for (const LanguagePair& p : engine.pairs())
        out.append(QStringLiteral("%1-%2").arg(p.from, p.to));
    return out;
}

} // namespace

HttpReply answerWebTranslation(const TranslationEngine& engine, const QString& sl, const QString& tl,
                               const QString& q) {
    if (q.trimmed().isEmpty()) return errorReply(400, QStringLiteral("q (the text to translate) is missing"));
    if (tl.isEmpty()) return errorReply(400, QStringLiteral("tl (the target language) is missing"));
    // The detected language replaces "auto" from here on, so both the reply and the error name a
    // real source.
    const QString source = sl.isEmpty() || sl.compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0
                               ? engine.detect(q, tl)
                               : sl;
    const auto translated = engine.translate(q, source, tl);
    if (!translated) {
        QJsonObject error{{QStringLiteral("error"), missingPairMessage(engine, source, tl)},
                          {QStringLiteral("source"), baseLanguage(source)},
                          {QStringLiteral("target"), baseLanguage(tl)},
                          {QStringLiteral("supported"), supportedPairs(engine)}};
        return jsonReply(QJsonDocument(error), 400);
    }
    const QJsonArray sentence{*translated, q, QJsonValue(), QJsonValue(), 1};
    // append() nests the array as one element; brace-initialising from a single array may copy it
    // instead and lose a level.
    QJsonArray sentences;
    sentences.append(sentence);
    QJsonArray answer;
    answer.append(sentences);
    answer.append(QJsonValue());
    answer.append(baseLanguage(source));
    return jsonReply(QJsonDocument(answer));
}

void addWebTranslation(HttpServer& http, const TranslationEngines& engines, QThreadPool& pool) {
    const auto handler = [&engines](const HttpRequestCopy& request) {
        // Listed anew for each request; the empty check must precede front().
        const auto listed = engines.listed();
        if (listed.empty()) return errorReply(503, QStringLiteral("this server has no translation engine"));
        const QUrlQuery values = valuesOf(request);
        // q skips value() because its outer spaces belong to the text that is translated and
        // echoed.
        return answerWebTranslation(*listed.front(), value(values, "sl"), value(values, "tl"),
                                    values.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded));
    };
    http.onWorker(HttpServer::Method::Get, QStringLiteral("/translate_a/single"), pool, handler);
    http.onWorker(HttpServer::Method::Post, QStringLiteral("/translate_a/single"), pool, handler);
    http.acceptForms(QStringLiteral("/translate_a/single"));
}

} // namespace lingora::server
