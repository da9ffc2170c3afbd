// What the host program hands the application at start: its named method channels. The application
// sends a method call encoded with the standard method codec to one of the host's channels and gets
// the encoded reply back. Plain C, so that a host built apart from the application can fill it in.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Receives the encoded reply envelope; an empty reply (size 0) means "not implemented".
typedef void (*LingoraHostReply)(void* replyContext, const uint8_t* reply, size_t size);

typedef struct LingoraHostApi {
    // sizeof(LingoraHostApi) as the host was built; the application ignores an API smaller than it knows.
    uint32_t structSize;
    // Passed back unchanged to every function below.
    void* context;
    // Sends one encoded method call to the host's handler of `channel` (UTF-8, NUL-terminated).
    // Returns 0, without ever calling `reply`, when the host has no handler for the channel; otherwise
    // returns 1 and calls `reply` exactly once, on the calling thread, before returning or later from
    // that thread's event loop. The reply bytes are valid only during that call.
    int (*send)(void* context, const char* channel, const uint8_t* message, size_t size,
                LingoraHostReply reply, void* replyContext);
} LingoraHostApi;

#ifdef __cplusplus
}

namespace lingora {

// Makes the host's channels the fallback of MethodChannel::invokeMethod for channels without an
// in-process handler; null removes them. The API must stay valid until it is removed.
void useHostChannels(const LingoraHostApi* api);

} // namespace lingora
#endif
