/*
 * Holds what the translation engines share: guessing a missing source language, wording the
 * messages about a language pair, and looking engines up in the registry. The pairs an engine
 * reports drive much of it: detect narrows its guess to the sources that reach the target,
 * describePairs turns them into readable text for missingPairMessage, and targets gathers their
 * destinations. The two one-line messages choose Chinese or English wording from the client's
 * interface language.
 */
#include "translation_engine.h"

#include "language_guess.h"
#include "languages.h"

#include <algorithm>

namespace lingora::server {

// Only languages this engine can turn into the target compete in the guess. Pairs hold base codes,
// so `to` is reduced to one before comparing. When no pair reaches the target, the guess is made
// with an empty candidate list.
QString TranslationEngine::detect(const QString& text, const QString& to) const {
    QStringList sources;
    const QString target = baseLanguage(to);
    for (const LanguagePair& p : pairs()) {
        if (p.to == target && !sources.contains(p.from)) sources << p.from;
    }
    if (sources.isEmpty()) return guessLanguage(text, {});
    // A tie goes to the more widely spoken language, and a text without telling words is English
    // when English is a source: what people speak to this server most.
    static const QStringList byReach = {"en", "es", "fr", "pt", "de", "it", "ca", "gl", "eo"};
    // Languages outside byReach all rank 9, after the listed ones, and the stable sort keeps them
    // in the engine's own order. The contains test is needed because indexOf gives -1 for a
    // missing language, which would put it first. Sources ca, ru, en become en (0), ca (6), ru
    // (9).
    std::stable_sort(sources.begin(), sources.end(), [](const QString& a, const QString& b) {
        const auto rank = [](const QString& l) {
            return byReach.contains(l) ? byReach.indexOf(l) : byReach.size();
        };
        return rank(a) < rank(b);
    });
    return guessLanguage(text, sources);
}

// `done` holds the pairs already covered, in both directions for a joined one, so neither a
// reverse nor a duplicate is listed again. From es→en, en→es, en→fr the first pair is turned round
// and shown as English ↔ Spanish, the second is skipped, and the third stays English → French.
QString describePairs(const std::vector<LanguagePair>& pairs) {
    QStringList out;
    std::vector<LanguagePair> done;
    for (const LanguagePair& p : pairs) {
        if (std::find(done.begin(), done.end(), p) != done.end()) continue;
        const LanguagePair back{p.to, p.from};
        const bool both = std::find(pairs.begin(), pairs.end(), back) != pairs.end();
        // English leads a pair that goes both ways, so that its pairs read as one list.
        const LanguagePair shown = both && p.to == QLatin1String("en") ? back : p;
        out << QStringLiteral("%1 %2 %3")
                   .arg(languageName(shown.from), both ? QStringLiteral("↔") : QStringLiteral("→"),
                        languageName(shown.to));
        done.push_back(p);
        if (both) done.push_back(back);
    }
    return out.join(QStringLiteral(", "));
}

QString missingPairMessage(const TranslationEngine& engine, const QString& from, const QString& to) {
    const QString can = describePairs(engine.pairs());
    return QStringLiteral("%1 on this server cannot translate %2 into %3, so the text is shown untranslated. "
                          "It translates %4.")
        .arg(engine.name(), languageName(from), languageName(to),
             can.isEmpty() ? QStringLiteral("nothing: no language pair is installed") : can);
}

namespace {

// Cutting at the comma and then at the semicolon leaves a bare tag, "zh-CN" from "zh-CN;q=0.9".
// Weights are not compared; position alone counts.
bool chineseInterface(const QString& interfaceLanguage) {
    // "zh-CN,zh;q=0.9,en;q=0.8": the first, preferred tag decides.
    const QString first = interfaceLanguage.section(QLatin1Char(','), 0, 0).section(QLatin1Char(';'), 0, 0);
    return baseLanguage(first) == QLatin1String("zh");
}

// A tag findLanguage does not know is shown as it was sent, so the sentence still names something.
QString chineseName(const QString& tag) {
    const LanguageInfo* l = findLanguage(tag);
    return l ? l->cnName : tag.trimmed();
}

} // namespace

QString missingPairLine(const TranslationEngine& engine, const QString& from, const QString& to,
                        const QString& interfaceLanguage) {
    if (chineseInterface(interfaceLanguage))
        return QStringLiteral("%1 无法将%2翻译成%3").arg(engine.name(), chineseName(from), chineseName(to));
    return QStringLiteral("%1 cannot translate %2 into %3.")
        .arg(engine.name(), languageName(from), languageName(to));
}

QString failedTranslationLine(const TranslationEngine& engine, const QString& from, const QString& to,
                              const QString& interfaceLanguage) {
    if (chineseInterface(interfaceLanguage))
        return QStringLiteral("%1 未能将这段%2翻译成%3")
            .arg(engine.name(), chineseName(from), chineseName(to));
    return QStringLiteral("%1 could not translate this %2 text into %3.")
        .arg(engine.name(), languageName(from), languageName(to));
}

QString pairCode(const LanguagePair& pair) {
    return pair.from + QLatin1Char('-') + pair.to;
}

// Searches unlisted engines too, which is how one that is not offered can still be asked for by
// name. If several match, the one added first wins. The registry keeps ownership, and the pointer
// stays valid while the registry lives, since engines are added but not removed.
const TranslationEngine* TranslationEngines::find(const QString& idOrName) const {
    const QString key = idOrName.trimmed();
    for (const auto& engine : engines_) {
        if (key.compare(engine->id(), Qt::CaseInsensitive) == 0 ||
            key.compare(engine->name(), Qt::CaseInsensitive) == 0)
            return engine.get();
    }
    return nullptr;
}

std::vector<const TranslationEngine*> TranslationEngines::listed() const {
    std::vector<const TranslationEngine*> out;
    for (const auto& engine : engines_) {
        if (engine->listed()) out.push_back(engine.get());
    }
    return out;
}

// Each target appears once, however many engines or sources reach it. Engines that are not listed
// add nothing here.
QStringList TranslationEngines::targets() const {
    QStringList out;
    for (const TranslationEngine* engine : listed()) {
        for (const LanguagePair& p : engine->pairs()) {
            if (!out.contains(p.to)) out << p.to;
        }
    }
    return out;
}

} // namespace lingora::server
