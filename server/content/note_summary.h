// An extractive summary of a transcript in Markdown: the sentences that carry its most frequent
// terms, its keywords and an outline; nothing is made up.
#pragma once

#include "note_body.h"

#include <QStringList>

namespace lingora::server {

// The summary as Markdown blocks, in order; headings follow the target language (Chinese or English).
QStringList summarizeNote(const NoteContent& note, const QString& toLang);

} // namespace lingora::server
