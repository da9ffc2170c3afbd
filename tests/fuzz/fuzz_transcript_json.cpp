// The transcript text of a note as read from the database or an imported file. Properties: a text
// decodeTranscript accepts encodes to a text that decodes to the same sections, and encoding is
// stable; a text it refuses is refused with AppError, never anything else.
#include "app_error.h"
#include "fuzz_check.h"
#include "section.h"

using namespace lingora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString json = QString::fromUtf8(fuzzBytes(data, size));
    QList<Section> sections;
    try {
        sections = decodeTranscript(json);
    } catch (const AppError&) {
        return 0;
    }
    const QString written = encodeTranscript(sections);
    const QList<Section> again = decodeTranscript(written); // must not throw: the writer's own output
    FUZZ_CHECK(again == sections);
    FUZZ_CHECK(encodeTranscript(again) == written);
    return 0;
}
