// The languages offered to speak and to translate into, with their display names and codes.
#pragma once

#include <QString>

#include <vector>

namespace lingora::server {

struct LanguageInfo {
    QString cnName;
    QString enName;
    QString bcp47;
    QString transcribeCode;
    QString translateCode;
    QString transcribeExample;
};

const std::vector<LanguageInfo>& languageCatalogue();

// The catalogue's entry for a tag, code or English name: an exact match first, else the first entry
// of the same base language; nullptr for a language outside the catalogue.
const LanguageInfo* findLanguage(const QString& tag);
// The English name of a language for messages ("en-US" → "English"); the tag itself when unknown.
QString languageName(const QString& tag);

// "zh-CN", "zh-cn", "cmn-Hans-CN", "Chinese" → "zh"; "en-US" → "en"; unknown tags → their first subtag.
QString baseLanguage(const QString& tag);

} // namespace lingora::server
