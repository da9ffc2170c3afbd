// A cheap guess at the language of a short text: the writing system for Chinese, Japanese and
// Korean, else the language whose most common words the text uses most. Good enough to pick the
// direction of a sentence for a rule-based engine; it is no language identifier.
#pragma once

#include <QStringList>

namespace lingora::server {

// A base code. Among Latin-script languages only `candidates` are weighed (all it knows when none is
// given), and a text without telling words is the first of them ("en" when there is none). Chinese,
// Japanese and Korean text is named as such, candidate or not.
QString guessLanguage(const QString& text, const QStringList& candidates);

} // namespace lingora::server
