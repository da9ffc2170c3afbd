/*
 * Builds the summary by counting. The transcript is cut into sentences and these into terms, and
 * one table of term frequencies over the whole note then drives both the choice of key sentences
 * and the keywords. The figures at the top come from a separate word count that leaves nothing out
 * as a function word. The result is a list of Markdown blocks whose order is the order of the
 * page.
 */
#include "note_summary.h"

#include "languages.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace lingora::server {
namespace {

// Sections listed in the outline before a closing "…" stands for the rest.
constexpr int kOutlineLimit = 12;

struct Headings {
    QString summary, keyPoints, keywords, outline, stats;
};

// Chinese in whatever form baseLanguage() knows gets Chinese headings, any other language English
// ones. The stats text must keep %1, %2 and %3 for sections, words and length.
Headings headingsFor(const QString& toLang) {
    if (baseLanguage(toLang) == QLatin1String("zh"))
        return {QStringLiteral("摘要"), QStringLiteral("要点"), QStringLiteral("关键词"),
                QStringLiteral("提纲"), QStringLiteral("共 %1 段，约 %2 字，时长 %3。")};
    return {QStringLiteral("Summary"), QStringLiteral("Key points"), QStringLiteral("Keywords"),
            QStringLiteral("Outline"), QStringLiteral("%1 sections, about %2 words, %3 long.")};
}

QStringList sentencesOf(const QString& text) {
    // The lookbehind leaves the mark with its sentence, and the blanks after it are optional
    // because Chinese writes none: "你好。再见。" gives "你好。" and "再见。". The empty piece after the last
    // mark is dropped below.
    static const QRegularExpression end(QStringLiteral("(?<=[.!?。！？；;])\\s*"));
    QStringList out;
    for (const QString& s : text.split(end)) {
        if (!s.trimmed().isEmpty()) out << s.trimmed();
    }
    return out;
}

// Words of three letters or more outside a few function words; every Han character is a term.
QStringList termsOf(const QString& sentence) {
    static const QSet<QString> stop = {
        "the",  "and",   "that",  "this", "with", "for",  "are",  "was",   "were", "you",   "your",  "have",
        "has",  "not",   "but",   "from", "they", "them", "will", "would", "can",  "could", "there", "their",
        "what", "which", "about", "into", "then", "than", "its",  "our",   "just", "very"};
    static const QSet<QChar> stopHan = {u'的', u'了', u'是', u'在', u'我', u'你', u'他', u'她', u'们',
                                        u'这', u'那', u'就', u'也', u'和', u'有', u'不', u'一', u'个'};
    static const QRegularExpression word(QStringLiteral("[\\p{L}\\p{N}]+"));
    QStringList terms;
    for (auto it = word.globalMatch(sentence.toLower()); it.hasNext();) {
        const QString w = it.next().captured();
        // Chinese has no blanks between words, so a run comes as one match and is taken apart:
        // "我们开会" gives "开" and "会". The first character decides for the whole run.
        if (w.at(0).script() == QChar::Script_Han) {
            for (const QChar c : w) {
                if (!stopHan.contains(c)) terms << QString(c);
            }
        } else if (w.size() >= 3 && !stop.contains(w)) {
            terms << w;
        }
    }
    return terms;
}

QStringList keySentences(const QStringList& sentences, const QHash<QString, int>& frequency) {
    // Never more than there are sentences, so the resize below can only shorten the list; none
    // gives 0.
    const int wanted = sentences.size() <= 12 ? std::min<int>(3, sentences.size()) : 5;
    std::vector<std::pair<double, int>> scored;
    for (int i = 0; i < sentences.size(); ++i) {
        const QStringList terms = termsOf(sentences[i]);
        // A term counts once per sentence, so repeating it does not lift the score. Dividing by
        // the root of the number of terms damps the advantage of long sentences: four terms of
        // frequency 2 give 8 / 2 = 4, a single term of frequency 3 gives 3.
        const QSet<QString> distinct(terms.begin(), terms.end());
        double score = 0;
        for (const QString& t : distinct)
            score += frequency.value(t);
        scored.push_back({distinct.isEmpty() ? 0 : score / std::sqrt(double(distinct.size())), i});
    }
    // Stable, so of two equal scores the earlier sentence is kept.
    std::stable_sort(scored.begin(), scored.end(), [](auto a, auto b) { return a.first > b.first; });
    scored.resize(wanted);
    // Back to the order of the transcript, so that the points read in sequence.
    std::sort(scored.begin(), scored.end(), [](auto a, auto b) { return a.second < b.second; });
    QStringList out;
    for (const auto& s : scored)
        out << sentences[s.second];
    return out;
}

QStringList topTerms(const QHash<QString, int>& frequency) {
    QList<QString> terms = frequency.keys();
    // The keys of a hash come in no fixed order; the alphabetical tie-break makes the same note
    // give the same keywords.
    std::sort(terms.begin(), terms.end(), [&](const QString& a, const QString& b) {
        return frequency[a] != frequency[b] ? frequency[a] > frequency[b] : a < b;
    });
    QStringList out;
    for (const QString& t : terms) {
        // The list is sorted, so the first term that occurs once ends it: the remaining ones are
        // no more frequent.
        if (frequency[t] < 2 || out.size() == 6) break;
        out << QStringLiteral("`%1`").arg(t);
    }
    return out;
}

// Minutes are not carried into hours: 3725 seconds become "62:05".
QString clock(int seconds) {
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString outline(const NoteContent& note) {
    QStringList items;
    for (const NoteSection& s : note.sections) {
        if (s.original.trimmed().isEmpty()) continue;
        // Checked after blank sections are skipped, so the "…" appears only when a thirteenth
        // section with text exists.
        if (items.size() == kOutlineLimit) {
            items << QStringLiteral("- …");
            break;
        }
        const QString first = sentencesOf(s.original).value(0);
        items << QStringLiteral("- [%1] %2").arg(clock(s.startSecond), first);
    }
    return items.join(QLatin1Char('\n'));
}

} // namespace

QStringList summarizeNote(const NoteContent& note, const QString& toLang, SummaryLength length) {
    const Headings h = headingsFor(toLang);
    QStringList sentences;
    QHash<QString, int> frequency;
    int words = 0;
    for (const NoteSection& s : note.sections) {
        for (const QString& sentence : sentencesOf(s.original)) {
            sentences << sentence;
            for (const QString& t : termsOf(sentence))
                ++frequency[t];
        }
        // Han is tried first, so "你好 world" counts as 3. Unlike in termsOf(), short and common
        // words count too.
        static const QRegularExpression word(QStringLiteral("\\p{Han}|[\\p{L}\\p{N}']+"));
        for (auto it = word.globalMatch(s.original); it.hasNext(); it.next())
            ++words;
    }
    // Without a stated duration, the start of the last section stands in for the length; a note
    // without sections gives 0.
    const int duration = note.durationSeconds > 0
                             ? note.durationSeconds
                             : (note.sections.empty() ? 0 : note.sections.back().startSecond);
    QStringList blocks;
    blocks << QStringLiteral("# %1\n\n").arg(note.title.isEmpty() ? h.summary : note.title);
    blocks << h.stats.arg(note.sections.size()).arg(words).arg(clock(duration)) + QStringLiteral("\n\n");
    QStringList points;
    for (const QString& s : keySentences(sentences, frequency))
        points << QStringLiteral("- ") + s;
    // Both values go into one arg() call, so a "%2" inside a sentence is not taken for a
    // placeholder.
    blocks << QStringLiteral("## %1\n\n%2\n\n").arg(h.keyPoints, points.join(QLatin1Char('\n')));
    const QStringList keywords = topTerms(frequency);
    if (!keywords.isEmpty())
        blocks << QStringLiteral("## %1\n\n%2\n\n").arg(h.keywords, keywords.join(QStringLiteral(" · ")));
    if (length == SummaryLength::Page)
        blocks << QStringLiteral("## %1\n\n%2\n").arg(h.outline, outline(note));
    return blocks;
}

} // namespace lingora::server
