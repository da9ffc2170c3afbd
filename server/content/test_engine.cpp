/*
 * Translates between English and Chinese from two fixed tables, with no network and nothing kept
 * between calls. translate first settles the source and target, handing back the text as it is
 * when they are equal and marking it when they are not English and Chinese. Otherwise it looks for
 * the whole text among the sentences, then goes word by word in the direction asked for. Both word
 * passes return their text with a count of table hits, and a count of zero makes translate discard
 * that text and return the marked one.
 */
#include "test_engine.h"

#include "languages.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <utility>
#include <vector>

namespace lingora::server {
namespace {

// `en` must be lower case, because the text is lowered before it is compared: an entry with a
// capital would never match English input. `zh` is UTF-8 and has to be read with fromUtf8.
struct Pair {
    const char* en;
    const char* zh;
};

// Whole sentences first (the language examples among them), then single words.
const Pair kSentences[] = {
    {"hello, how are you today?", "你好，今天怎么样？"},
    {"good morning", "早上好"},
    {"thank you", "谢谢"},
    {"see you tomorrow", "明天见"},
};

// Order matters where two entries share their Chinese: chineseToEnglish keeps the first of equal
// length, so 是 comes back as "yes" and not "is".
const Pair kWords[] = {
    {"hello", "你好"},      {"world", "世界"},    {"good", "好"},
    {"morning", "早上"},    {"thanks", "谢谢"},   {"today", "今天"},
    {"tomorrow", "明天"},   {"meeting", "会议"},  {"student", "学生"},
    {"students", "学生们"}, {"teacher", "老师"},  {"class", "课"},
    {"lecture", "讲座"},    {"language", "语言"}, {"translation", "翻译"},
    {"question", "问题"},   {"time", "时间"},     {"yes", "是"},
    {"no", "不"},           {"i", "我"},          {"you", "你"},
    {"we", "我们"},         {"is", "是"},         {"and", "和"},
    {"computer", "电脑"},   {"music", "音乐"},    {"friend", "朋友"},
    {"school", "学校"},
};

QString normalise(const QString& text) {
    return text.trimmed().toLower();
}

// A character outside the map comes back unchanged, so any single symbol may be passed.
QChar fullWidth(QChar c) {
    static const QHash<QChar, QChar> map = {{',', u'，'}, {'.', u'。'}, {'?', u'？'},
                                            {'!', u'！'}, {';', u'；'}, {':', u'：'}};
    return map.value(c, c);
}

// Not an exact reverse of fullWidth: both ， and 、 become ",", which fullWidth turns into ， again.
QChar halfWidth(QChar c) {
    static const QHash<QChar, QChar> map = {{u'，', ','}, {u'。', '.'}, {u'？', '?'}, {u'！', '!'},
                                            {u'；', ';'}, {u'：', ':'}, {u'、', ','}};
    return map.value(c, c);
}

bool isHan(QChar c) {
    return c.script() == QChar::Script_Han;
}

// The whole text must match, punctuation included: "Good Morning " gives 早上好, but "good morning!"
// is left to the word table. English is stored in lower case, so its first letter is raised on the
// way out.
std::optional<QString> sentence(const QString& text, bool toChinese) {
    for (const Pair& p : kSentences) {
        const QString en = QString::fromUtf8(p.en), zh = QString::fromUtf8(p.zh);
        if (toChinese && normalise(text) == en) return zh;
        if (!toChinese && text.trimmed() == zh) return QString(en.at(0).toUpper()) + en.mid(1);
    }
    return std::nullopt;
}

// English → Chinese, word by word; unknown words stay as they are.
std::pair<QString, int> englishToChinese(const QString& text) {
    // A token is a run of letters, digits and apostrophes ("don't" stays whole) or one other
    // visible character. Spaces are dropped here and put back below where they are needed.
    static const QRegularExpression tokens(QStringLiteral("[\\p{L}\\p{N}']+|[^\\s\\p{L}\\p{N}']"));
    QString out;
    int known = 0;
    bool lastLatin = false;
    for (auto it = tokens.globalMatch(text); it.hasNext();) {
        const QString token = it.next().captured();
        QString piece =
            token.size() == 1 && !token.at(0).isLetterOrNumber() ? QString(fullWidth(token.at(0))) : token;
        for (const Pair& p : kWords) {
            if (normalise(token) == QLatin1String(p.en)) {
                piece = QString::fromUtf8(p.zh);
                ++known;
                break;
            }
        }
        // Chinese is written without spaces, so one is added only between two neighbouring pieces
        // that start with an ASCII letter or digit: "hello Bob Smith" gives "你好Bob Smith", with
        // one known word.
        const bool latin = piece.at(0).unicode() < 0x80 && piece.at(0).isLetterOrNumber();
        if (latin && lastLatin) out += QLatin1Char(' ');
        out += piece;
        lastLatin = latin;
    }
    return {out, known};
}

// Chinese → English by longest match against the word table.
std::pair<QString, int> chineseToEnglish(const QString& text) {
    QStringList words;
    int known = 0;
    // The header does not advance `i`; every branch below must move it by at least one, or the
    // loop would not end.
    for (int i = 0; i < text.size();) {
        int best = 0;
        const char* match = nullptr;
        for (const Pair& p : kWords) {
            const QString zh = QString::fromUtf8(p.zh);
            // Trying the longest entry keeps 学生们 as "students" instead of "student" with 们 left
            // over. Near the end of the text mid returns fewer characters, which simply do not
            // match.
            if (zh.size() > best && text.mid(i, zh.size()) == zh) {
                best = int(zh.size());
                match = p.en;
            }
        }
        if (match) {
            words << QString::fromLatin1(match);
            ++known;
            i += best;
        } else if (text.at(i).isSpace()) {
            // A character the table lacks becomes a word of its own and is not counted as known.
            ++i;
        } else if (isHan(text.at(i)) || !text.at(i).isPunct()) {
            words << text.at(i++);
        } else {
            // Punctuation at the very start has no word to stick to, so an empty one is made to
            // carry it; without it last() would be called on an empty list.
            if (words.isEmpty()) words << QString();
            words.last() += halfWidth(text.at(i++)); // punctuation sticks to the word before it
        }
    }
    // "你好，世界！" has become the words "hello," and "world!", which join to "Hello, world!" with two
    // known.
    QString out = words.join(QLatin1Char(' '));
    if (!out.isEmpty()) out[0] = out.at(0).toUpper();
    return {out, known};
}

} // namespace

QString TestTranslationEngine::description() const {
    return QStringLiteral("Deterministic English–Chinese word table for tests and offline use");
}

// Every path returns a text, so a caller never gets nullopt from this engine.
std::optional<QString> TestTranslationEngine::translate(const QString& text, const QString& from,
                                                        const QString& to) const {
    // Used only when no source was sent: a single Han character then makes the whole text Chinese.
    const bool hasHan = std::any_of(text.begin(), text.end(), isHan);
    const QString source = from.trimmed().isEmpty() ? (hasHan ? QStringLiteral("zh") : QStringLiteral("en"))
                                                    : baseLanguage(from);
    const QString target = baseLanguage(to);
    if (source == target) return text;
    // The mark carries `to` as the client sent it, not its base code. Passing both values to one
    // arg call keeps a "%1" inside the text from being replaced.
    const QString marked = QStringLiteral("[%1] %2").arg(to, text);
    const bool toChinese = source == QLatin1String("en") && target == QLatin1String("zh");
    const bool toEnglish = source == QLatin1String("zh") && target == QLatin1String("en");
    if (!toChinese && !toEnglish) return marked;
    if (const auto whole = sentence(text, toChinese)) return whole;
    const auto [translated, known] = toChinese ? englishToChinese(text) : chineseToEnglish(text);
    // One known word is enough to keep a partial translation: "hello Bob" gives "你好Bob", while
    // "Bob" alone sent to zh-CN gives "[zh-CN] Bob".
    return known > 0 ? translated : marked;
}

} // namespace lingora::server
