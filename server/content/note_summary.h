// An extractive summary of a transcript in Markdown: the sentences that carry its most frequent
// terms, its keywords and an outline; nothing is made up.
#pragma once

#include "note_body.h"

#include <QStringList>

namespace lingora::server {

// How much the summary holds: the full page (type 1) adds an outline of the sections to what the
// panel (type 2) shows.
enum class SummaryLength { Page = 1, Panel = 2 };

// The summary as Markdown blocks, in order; headings follow the target language (Chinese or English).
QStringList summarizeNote(const NoteContent& note, const QString& toLang,
                          SummaryLength length = SummaryLength::Page);

} // namespace lingora::server
