/*
 * Guesses a text's language in two stages. The script of its letters is looked at first: when Han,
 * kana and Hangul make up at least half of them, the answer is Chinese, Japanese or Korean and the
 * candidates are not consulted. Otherwise the candidates found in the word table collect points
 * for common words and for telltale letters, and the highest score wins. Ties and texts without a
 * hit fall back to the earlier candidate, so the order of the candidates matters.
 */
#include "language_guess.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

namespace lingora::server {
namespace {

// Words are stored in lower case, since the text is lowered before the lookup. A word may stand
// under several languages and then scores for each of them: "hola" counts for both "es" and "ca".
const QHash<QString, QSet<QString>>& commonWords() {
    static const QHash<QString, QSet<QString>> words = {
        {"en",
         {"the",  "and", "is",  "are",  "of", "to", "you", "in",   "it", "that", "this", "what",  "how",
          "with", "for", "was", "have", "we", "i",  "my",  "your", "be", "not",  "do",   "hello", "today"}},
        {"es", {"el",  "la",    "los",      "las",  "de",   "que",  "y",      "es",     "en",   "un",
                "una", "por",   "con",      "para", "cómo", "qué",  "está",   "estás",  "hola", "no",
                "lo",  "se",    "del",      "al",   "hoy",  "muy",  "mañana", "pero",   "como", "yo",
                "tú",  "usted", "nosotros", "hay",  "son",  "este", "esta",   "gracias"}},
        {"ca",
         {"el",   "la",   "els", "les", "de",        "que",  "i",    "és",     "en",      "un",     "una",
          "per",  "amb",  "com", "què", "estàs",     "avui", "hola", "no",     "del",     "al",     "molt",
          "demà", "però", "jo",  "tu",  "nosaltres", "hi",   "són",  "aquest", "aquesta", "gràcies"}},
        {"gl", {"o",    "a",    "os",   "as",   "de",    "que",  "e",   "é",    "en",   "un",    "unha",
                "por",  "con",  "para", "como", "estás", "hoxe", "ola", "non",  "do",   "da",    "moi",
                "mañá", "pero", "eu",   "ti",   "nós",   "hai",  "son", "este", "esta", "grazas"}},
        {"eo", {"la",   "kaj",     "estas", "de",  "al",  "en",     "mi", "vi",  "ni",  "kio",
                "kiel", "saluton", "ne",    "por", "kun", "hodiaŭ", "ĉu", "mia", "via", "fartas"}},
        {"fr",
         {"le", "la", "les", "de", "et", "est", "un", "une", "je", "vous", "pour", "avec", "que", "qui",
          "pas", "ne", "comment", "bonjour", "aujourd'hui"}},
        {"de",
         {"der", "die", "das", "und", "ist", "nicht", "ich", "du", "sie", "wie", "mit", "ein", "eine", "zu",
          "hallo", "heute", "geht"}},
        {"it",
         {"il", "la", "di", "e", "è", "che", "un", "una", "per", "con", "non", "come", "ciao", "sono", "sei",
          "oggi", "stai"}},
        {"pt",
         {"o", "a", "os", "de", "que", "e", "é", "um", "uma", "para", "com", "não", "como", "você", "olá",
          "hoje"}},
    };
    return words;
}

// The language of the text's characters when its writing system names it.
QString byScript(const QString& text) {
    int han = 0, kana = 0, hangul = 0, letters = 0;
    for (const QChar c : text) {
        if (!c.isLetter()) continue;
        ++letters;
        switch (c.script()) {
        case QChar::Script_Han:
            ++han;
            break;
        case QChar::Script_Hiragana:
        case QChar::Script_Katakana:
            ++kana;
            break;
        case QChar::Script_Hangul:
            ++hangul;
            break;
        default:
            break;
        }
    }
    // Half is enough: with 2 Han among 4 letters, 4 < 4 is false and the script decides; with 2
    // among 5 it does not. Digits and punctuation are not letters, so a text of those alone
    // returns empty here.
    if (letters == 0 || (han + kana + hangul) * 2 < letters) return {};
    // Japanese mixes Han with kana, so a single kana settles it however many Han there are.
    if (kana > 0) return QStringLiteral("ja");
    return hangul > han ? QStringLiteral("ko") : QStringLiteral("zh");
}

} // namespace

QString guessLanguage(const QString& text, const QStringList& candidates) {
    if (const QString script = byScript(text); !script.isEmpty()) return script;
    QStringList weighed;
    for (const QString& language : candidates) {
        if (commonWords().contains(language)) weighed << language;
    }
    // Taken before the full table replaces an empty list, so that without candidates the fallback
    // is "en". Candidates that are all outside the table leave nothing to weigh, and the answer is
    // "en" too.
    const QString fallback = weighed.isEmpty() ? QStringLiteral("en") : weighed.first();
    if (candidates.isEmpty()) weighed = commonWords().keys();
    // The apostrophe belongs to the word, or "aujourd'hui" would be cut in two and miss its entry.
    static const QRegularExpression word(QStringLiteral("[\\p{L}']+"));
    QHash<QString, int> score;
    for (auto it = word.globalMatch(text.toLower()); it.hasNext();) {
        const QString w = it.next().captured();
        for (const QString& language : weighed) {
            if (commonWords().value(language).contains(w)) ++score[language];
        }
    }
    // Letters that only some of these languages write.
    static const QHash<QString, QString> letters = {
        {"ñ", "es"}, {"¿", "es"}, {"¡", "es"}, {"ç", "ca"}, {"à", "ca"}, {"è", "ca"}, {"ò", "ca"},
        {"·", "ca"}, {"ĉ", "eo"}, {"ĝ", "eo"}, {"ŝ", "eo"}, {"ŭ", "eo"}, {"ĵ", "eo"}, {"ĥ", "eo"},
        {"ã", "pt"}, {"õ", "pt"}, {"ß", "de"}, {"ä", "de"}, {"ö", "de"}, {"ü", "de"}};
    // A second pass over characters, because "¿", "¡" and "·" are no letters and the word pattern
    // skips them. The points add to those for words: "mañana" gives "es" one for the word and one
    // for "ñ".
    for (const QChar c : text.toLower()) {
        const QString language = letters.value(QString(c));
        if (!language.isEmpty() && weighed.contains(language)) ++score[language];
    }
    QString best = fallback;
    for (const QString& language : weighed) {
        // Strictly greater, so a tie keeps the earlier language: "hola" with candidates "es", "ca"
        // stays "es".
        if (score.value(language) > score.value(best)) best = language;
    }
    return best;
}

} // namespace lingora::server
