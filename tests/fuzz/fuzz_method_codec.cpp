// The method codec on any bytes, read as a value, a method call or a reply envelope (chosen by the
// first byte). Properties: whatever it accepts encodes again, and that encoding is stable (decoded
// and encoded once more it gives the same bytes); nothing is read past the end (ASan).
#include "fuzz_check.h"
#include "method_codec.h"

using namespace lingora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const QByteArray message = fuzzBytes(data + 1, size - 1);
    switch (data[0] % 3) {
    case 0: {
        const auto value = MethodCodec::decodeMessage(message);
        if (!value) return 0;
        const auto encoded = MethodCodec::encodeMessage(*value.value);
        FUZZ_CHECK(encoded);
        const auto again = MethodCodec::decodeMessage(*encoded.value);
        FUZZ_CHECK(again);
        const auto twice = MethodCodec::encodeMessage(*again.value);
        FUZZ_CHECK(twice && *twice.value == *encoded.value);
        break;
    }
    case 1: {
        const auto call = MethodCodec::decodeMethodCall(message);
        if (!call) return 0;
        const auto encoded = MethodCodec::encodeMethodCall(*call.value);
        FUZZ_CHECK(encoded);
        const auto again = MethodCodec::decodeMethodCall(*encoded.value);
        FUZZ_CHECK(again && again.value->method == call.value->method);
        const auto twice = MethodCodec::encodeMethodCall(*again.value);
        FUZZ_CHECK(twice && *twice.value == *encoded.value);
        break;
    }
    default: {
        const auto envelope = MethodCodec::decodeEnvelope(message);
        if (!envelope) return 0;
        const auto encoded = MethodCodec::encodeEnvelope(*envelope.value);
        FUZZ_CHECK(encoded);
        const auto again = MethodCodec::decodeEnvelope(*encoded.value);
        FUZZ_CHECK(again && again.value->kind == envelope.value->kind);
        const auto twice = MethodCodec::encodeEnvelope(*again.value);
        FUZZ_CHECK(twice && *twice.value == *encoded.value);
        break;
    }
    }
    return 0;
}
