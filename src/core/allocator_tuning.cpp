#include "allocator_tuning.h"

#include <cstdlib>
#include <cstring>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <unistd.h>

namespace lingora {

namespace {
constexpr const char* cacheSetting = "glibc.malloc.tcache_count";
} // namespace

std::optional<std::string> tunedMallocSettings(const char* current) {
    if (current && std::strstr(current, cacheSetting)) return std::nullopt;
    std::string value = current && *current ? std::string(current) + ":" : std::string();
    value += cacheSetting;
    value += "=0";
    return value;
}

void applyAllocatorTuning(char** argv) {
    const auto tuned = tunedMallocSettings(std::getenv("GLIBC_TUNABLES"));
    if (!tuned || !argv || !argv[0]) return;
    if (setenv("GLIBC_TUNABLES", tuned->c_str(), 1) != 0) return;
    execv("/proc/self/exe", argv);
    // Not restarted (no /proc, say): carry on with the default allocator settings.
}

void releaseFreeHeap() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace lingora
