#include "allocator_tuning.h"

#include <cstdlib>
#include <cstring>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <climits>
#include <fstream>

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

namespace {

// A process is named after the file it executes: started through "/proc/self/exe" it would be
// "exe" in process lists, pgrep and crash reports. That only happens when the program's own path
// cannot be executed (the file was replaced while it ran); the name is then set back by hand.
void keepProgramName(const char* argv0) {
#if defined(__linux__)
    std::ifstream comm("/proc/self/comm");
    std::string name;
    if (!comm || !std::getline(comm, name) || name != "exe" || !argv0) return;
    const char* slash = std::strrchr(argv0, '/');
    const std::string own = slash ? slash + 1 : argv0;
    if (!own.empty() && own != "exe") prctl(PR_SET_NAME, own.substr(0, 15).c_str(), 0, 0, 0);
#else
    (void)argv0;
#endif
}

} // namespace

void applyAllocatorTuning(char** argv) {
    const auto tuned = tunedMallocSettings(std::getenv("GLIBC_TUNABLES"));
    if (!tuned || !argv || !argv[0]) {
        keepProgramName(argv ? argv[0] : nullptr);
        return;
    }
    if (setenv("GLIBC_TUNABLES", tuned->c_str(), 1) != 0) return;
    // The program's own path, so that the restarted process keeps its name.
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n > 0) {
        path[n] = '\0';
        execv(path, argv);
    }
    execv("/proc/self/exe", argv);
    // Not restarted (no /proc, say): carry on with the default allocator settings.
}

void releaseFreeHeap() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace lingora
