/*
 * Holds the language table and resolves the many spellings of a language against it. Lookups
 * ignore case and surrounding blanks. A tag is compared with the entries' codes and English names
 * first and reduced to its base language only when that fails, so the order of the table decides
 * which entry stands for a base language that several share.
 */
#include "languages.h"

namespace lingora::server {

// Built on the first call and kept until the program ends, which is what lets findLanguage() hand
// out pointers into it. Mandarin must stay ahead of Cantonese: both have the base "zh", and the
// first one found is taken.
const std::vector<LanguageInfo>& languageCatalogue() {
    static const std::vector<LanguageInfo> languages = {
        {QStringLiteral("英语"), QStringLiteral("English"), QStringLiteral("en-US"), QStringLiteral("en-US"),
         QStringLiteral("en"), QStringLiteral("Hello, how are you today?")},
        {QStringLiteral("中文（普通话）"), QStringLiteral("Chinese (Mandarin)"), QStringLiteral("zh-CN"),
         QStringLiteral("cmn-Hans-CN"), QStringLiteral("zh-CN"), QStringLiteral("你好，今天怎么样？")},
        {QStringLiteral("粤语"), QStringLiteral("Cantonese"), QStringLiteral("zh-HK"),
         QStringLiteral("yue-Hant-HK"), QStringLiteral("zh-TW"), QStringLiteral("你好，今日點呀？")},
        {QStringLiteral("日语"), QStringLiteral("Japanese"), QStringLiteral("ja-JP"), QStringLiteral("ja-JP"),
         QStringLiteral("ja"), QStringLiteral("こんにちは、今日はお元気ですか？")},
        {QStringLiteral("韩语"), QStringLiteral("Korean"), QStringLiteral("ko-KR"), QStringLiteral("ko-KR"),
         QStringLiteral("ko"), QStringLiteral("안녕하세요, 오늘 어떠세요?")},
        {QStringLiteral("西班牙语"), QStringLiteral("Spanish"), QStringLiteral("es-ES"),
         QStringLiteral("es-ES"), QStringLiteral("es"), QStringLiteral("Hola, ¿cómo estás hoy?")},
        {QStringLiteral("法语"), QStringLiteral("French"), QStringLiteral("fr-FR"), QStringLiteral("fr-FR"),
         QStringLiteral("fr"), QStringLiteral("Bonjour, comment allez-vous aujourd'hui ?")},
        {QStringLiteral("德语"), QStringLiteral("German"), QStringLiteral("de-DE"), QStringLiteral("de-DE"),
         QStringLiteral("de"), QStringLiteral("Hallo, wie geht es dir heute?")},
        {QStringLiteral("意大利语"), QStringLiteral("Italian"), QStringLiteral("it-IT"),
         QStringLiteral("it-IT"), QStringLiteral("it"), QStringLiteral("Ciao, come stai oggi?")},
        {QStringLiteral("加泰罗尼亚语"), QStringLiteral("Catalan"), QStringLiteral("ca-ES"),
         QStringLiteral("ca-ES"), QStringLiteral("ca"), QStringLiteral("Hola, com estàs avui?")},
        {QStringLiteral("加利西亚语"), QStringLiteral("Galician"), QStringLiteral("gl-ES"),
         QStringLiteral("gl-ES"), QStringLiteral("gl"), QStringLiteral("Ola, como estás hoxe?")},
        {QStringLiteral("世界语"), QStringLiteral("Esperanto"), QStringLiteral("eo"), QStringLiteral("eo"),
         QStringLiteral("eo"), QStringLiteral("Saluton, kiel vi fartas hodiaŭ?")},
    };
    return languages;
}

QString baseLanguage(const QString& tag) {
    const QString lower = tag.trimmed().toLower();
    // Prefixes, so that "Chinese (Mandarin)" and "cmn-Hans-CN" both match; their first subtags
    // would not give "zh".
    if (lower.startsWith(QLatin1String("chinese")) || lower.startsWith(QLatin1String("cmn")) ||
        lower.startsWith(QLatin1String("yue")))
        return QStringLiteral("zh");
    if (lower == QLatin1String("english")) return QStringLiteral("en");
    for (const LanguageInfo& l : languageCatalogue()) {
        // A full English name yields the first subtag of its translation code: "Japanese" gives
        // "ja", "Cantonese" gives "zh" from "zh-TW".
        if (lower == l.enName.toLower()) return l.translateCode.section(QLatin1Char('-'), 0, 0).toLower();
    }
    // Both separators are cut, so "pt-BR" and "pt_BR" give "pt". An empty tag stays empty.
    return lower.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0);
}

const LanguageInfo* findLanguage(const QString& tag) {
    const QString lower = tag.trimmed().toLower();
    // The whole table is searched for an exact match before the base language is tried, or "zh-HK"
    // would end at the Mandarin entry, which comes earlier and has the same base.
    for (const LanguageInfo& l : languageCatalogue()) {
        if (lower == l.bcp47.toLower() || lower == l.transcribeCode.toLower() ||
            lower == l.translateCode.toLower() || lower == l.enName.toLower())
            return &l;
    }
    const QString base = baseLanguage(tag);
    for (const LanguageInfo& l : languageCatalogue()) {
        // "en-GB" equals no code in the table, but its base "en" leads to the entry for "en-US".
        if (base == baseLanguage(l.bcp47)) return &l;
    }
    return nullptr;
}

QString languageName(const QString& tag) {
    const LanguageInfo* l = findLanguage(tag);
    return l ? l->enName : tag.trimmed();
}

} // namespace lingora::server
