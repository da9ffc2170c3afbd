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

// "zh-CN", "zh-cn", "cmn-Hans-CN", "Chinese" → "zh"; "en-US" → "en"; unknown tags → their first subtag.
QString baseLanguage(const QString& tag);

} // namespace lingora::server
