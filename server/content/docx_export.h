// A note's transcript as a minimal Word document (.docx).
#pragma once

#include "note_body.h"

#include <QByteArray>

namespace lingora::server {

QByteArray noteToDocx(const NoteContent& note);

} // namespace lingora::server
