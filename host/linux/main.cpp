// Voxilo on Linux: installs the crash log, serves the host's named method channels, loads the
// application (data/app.so beside this program), hands it the command line and logs the end of the run.
#include "allocator_tuning.h"
#include "entry_arguments.h"
#include "floating_subtitle_window.h"
#include "host_channels.h"
#include "run_log.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using PlainEntry = int (*)(int, char**);
using HostEntry = int (*)(int, char**, const LingoraHostApi*);

std::string programFolder() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    std::string self(path, size_t(n));
    const auto slash = self.rfind('/');
    return slash == std::string::npos ? "." : self.substr(0, slash);
}

// Why the library could not be used: the system's error when it cannot even be opened, else ENOEXEC.
int loadError(const std::string& library) {
    const int fd = open(library.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    close(fd);
    return ENOEXEC;
}

void report(const std::string& message) {
    std::printf("%s\n", message.c_str());
    std::fflush(stdout);
    voxilo::appendRunLog(message.c_str());
}

} // namespace

int main(int argc, char** argv) {
    lingora::applyAllocatorTuning(argv); // before anything else: it may start the program again
    voxilo::installCrashHandler();

    std::vector<std::string> arguments = voxilo::entryArguments(argc, argv);
    std::vector<char*> entryArgv;
    entryArgv.push_back(argc > 0 ? argv[0] : const_cast<char*>("Voxilo"));
    for (auto& a : arguments)
        entryArgv.push_back(a.data());
    entryArgv.push_back(nullptr);
    const int entryArgc = int(entryArgv.size()) - 1;

    voxilo::HostChannels channels;
    // The application calls this handler on its own GUI thread; the window is made there on first use.
    channels.setHandler(voxilo::overlayChannelName, [](const lingora::plain::MethodCall& call) {
        return voxilo::handleOverlayCall(voxilo::FloatingSubtitleWindow::instance(), call);
    });

    const std::string library = programFolder() + "/data/app.so";
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    const auto hostEntry =
        handle ? reinterpret_cast<HostEntry>(dlsym(handle, "lingora_app_main_with_host")) : nullptr;
    const auto plainEntry =
        handle ? reinterpret_cast<PlainEntry>(dlsym(handle, "lingora_app_main")) : nullptr;
    if (!hostEntry && !plainEntry) {
        std::fprintf(stderr, "Voxilo: %s: %s\n", library.c_str(),
                     handle ? "no entry point lingora_app_main" : dlerror());
        std::fprintf(stderr, "Failed to create view controller.\n");
        report("Window creation failed: error = " + std::to_string(loadError(library)));
        return 1;
    }

    // The application runs its event loop inside its entry; the library stays loaded until exit.
    const int rc = hostEntry ? hostEntry(entryArgc, entryArgv.data(), channels.api())
                             : plainEntry(entryArgc, entryArgv.data());
    report("Program exited normally");
    return rc == 0 ? 0 : 1;
}
