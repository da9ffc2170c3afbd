// Allocator settings for a process that runs for hours: glibc's per-thread cache (tcache) is
// turned off. Measured on lingora-cli sessions that reconnect every few seconds, the cache left
// resident memory growing about twice as fast (freed blocks held in per-thread caches are never
// merged with their neighbours, so the heap fragments); malloc without it costs nothing we can
// measure at the application's few thousand allocations a second.
// glibc reads these settings only when a program starts, so the process starts itself again once,
// with GLIBC_TUNABLES extended; a value for the cache already present there is left as it is.
#pragma once

#include <optional>
#include <string>

namespace lingora {

// The GLIBC_TUNABLES value to start again with, or nothing when `current` already sets the cache.
std::optional<std::string> tunedMallocSettings(const char* current);

// Starts the running program again with the tuned settings (same arguments, same process id), or
// returns when nothing needs doing or the restart fails. Call first thing in main().
void applyAllocatorTuning(char** argv);

// Hands the pages of freed heap blocks back to the system. glibc keeps them resident when they lie
// between blocks still in use, which is where the large buffers of a save end up after it.
void releaseFreeHeap();

} // namespace lingora
