// The names of the files made from a note: playback copy, exports and the text of a share.
#pragma once

#include "note.h"

#include <QString>

namespace lingora {

// Every name is a single path component: no title can place a file outside the chosen folder.
QString playbackWavName(const Note& note);      // in the temporary folder
QString exportedAudioName(const Note& note);    // "<date> <title>.wav"
QString exportedDocumentName(const Note& note); // "<date><title>.docx"
QString shareText(const Note& note);            // "<date> <title>", the title as stored

} // namespace lingora
