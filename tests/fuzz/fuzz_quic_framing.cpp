// The QUIC stream's message framing on any bytes, cut into pieces of the size the first byte gives.
// Properties: the messages do not depend on how the stream was cut; framed again and joined they give
// back exactly the bytes consumed; a stream refused for an oversized length is refused however cut.
#include "fuzz_check.h"
#include "quic_common.h"

#include <vector>

using namespace lingora::quic;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t piece = size_t(data[0] % 17) + 1;
    const uint8_t* stream = data + 1;
    const size_t length = size - 1;

    MessageReader whole;
    std::vector<QByteArray> all;
    QString why;
    const bool wholeOk = whole.feed(stream, length, all, &why);

    MessageReader cut;
    std::vector<QByteArray> pieces;
    bool cutOk = true;
    for (size_t at = 0; at < length && cutOk; at += piece)
        cutOk = cut.feed(stream + at, std::min(piece, length - at), pieces, &why);
    FUZZ_CHECK(cutOk == wholeOk);
    if (!wholeOk) return 0;
    FUZZ_CHECK(pieces == all);

    QByteArray joined;
    for (const QByteArray& m : all)
        joined += frameMessage(m);
    FUZZ_CHECK(joined == fuzzBytes(stream, size_t(joined.size())));
    FUZZ_CHECK(whole.hasPartial() == (size_t(joined.size()) < length));
    return 0;
}
