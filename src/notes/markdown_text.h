// Plain text made from a Markdown summary, for the clipboard.
#pragma once

#include <QString>

namespace lingora::MarkdownText {

// The panel's rules, in order: heading markers at line starts, every "**", "__", "*" and "_",
// links [text](target) to their text, then white space trimmed at both ends.
QString panelPlainText(const QString& markdown);

// The page's way: Markdown to HTML, every tag removed, entities read, trimmed.
QString pagePlainText(const QString& markdown);

} // namespace lingora::MarkdownText
