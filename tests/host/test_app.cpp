// A stand-in for the application, loaded by the real Voxilo in the host's process tests: what it does
// is chosen by its first argument, so that each test runs fast and needs no display.
//   args ...        prints each argument after the program path as hex, one a line
//   exit <n>        returns n
//   crash <how>     segv, abort, fpe, or thread (a SIGSEGV in a second thread)
#include "host_api.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

[[gnu::noinline]] void segv() {
    volatile int* nowhere = reinterpret_cast<volatile int*>(uintptr_t(0x10));
    *nowhere = 1;
}

int crash(const std::string& how) {
    std::fflush(stdout);
    if (how == "segv") segv();
    if (how == "abort") std::abort();
    if (how == "fpe") std::raise(SIGFPE);
    if (how == "thread") {
        std::thread t(segv);
        t.join();
    }
    return 2;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int lingora_app_main_with_host(int argc, char** argv,
                                                                                 const LingoraHostApi* host) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "args") {
        for (int i = 2; i < argc; ++i) {
            for (const char* p = argv[i]; *p; ++p)
                std::printf("%02x", unsigned(static_cast<unsigned char>(*p)));
            std::printf("\n");
        }
        std::printf("host api %s\n",
                    host && host->structSize >= sizeof(LingoraHostApi) ? "present" : "absent");
        return 0;
    }
    if (mode == "exit" && argc > 2) return std::atoi(argv[2]);
    if (mode == "crash" && argc > 2) return crash(argv[2]);
    std::printf("unknown mode\n");
    return 2;
}
