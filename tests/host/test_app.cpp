// A stand-in for the application, loaded by the real Voxilo in the host's process tests: what it does
// is chosen by its first argument, so that each test runs fast and needs no display.
//   args ...        prints each argument after the program path as hex, one a line
//   exit <n>        returns n
//   crash <how>     segv, abort, fpe, or thread (a SIGSEGV in a second thread)
//   overlay         makes a GUI application and drives the host's overlay channel through the host
//                   API, printing each reply as hex; it returns with the host's window still open
#include "host_api.h"
#include "method_codec.h"

#include <QGuiApplication>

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

void printReply(void*, const uint8_t* reply, size_t size) {
    std::printf("%s\n",
                size ? QByteArray(reinterpret_cast<const char*>(reply), qsizetype(size)).toHex().constData()
                     : "empty");
}

void send(const LingoraHostApi* host, const char* channel, const QByteArray& message) {
    if (!host->send(host->context, channel, reinterpret_cast<const uint8_t*>(message.constData()),
                    size_t(message.size()), &printReply, nullptr))
        std::printf("refused\n");
}

int overlay(int argc, char** argv, const LingoraHostApi* host) {
    QGuiApplication app(argc, argv);
    const char* channel = "com.qemtra.voxilo.floating";
    const auto call = [](const char* method, const QVariant& args = {}) {
        return *lingora::MethodCodec::encodeMethodCall({QString::fromLatin1(method), args}).value;
    };
    send(host, channel, call("startPip"));
    send(host, channel, call("startPip"));
    send(host, channel,
         call("floatingText", QVariantMap{{QStringLiteral("originalText"), QStringLiteral("你好")}}));
    send(host, channel, call("isPip"));
    send(host, channel, QByteArray::fromHex("07ff"));
    send(host, "no.such.channel", call("isPip"));
    std::fflush(stdout);
    return 0;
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
    if (mode == "comm") { // the name the process lists show
        char name[64] = {};
        if (FILE* f = std::fopen("/proc/self/comm", "r")) {
            if (!std::fgets(name, sizeof name, f)) name[0] = '\0';
            std::fclose(f);
        }
        std::printf("%s", name);
        return 0;
    }
    if (mode == "exit" && argc > 2) return std::atoi(argv[2]);
    if (mode == "crash" && argc > 2) return crash(argv[2]);
    if (mode == "overlay" && host) return overlay(argc, argv, host);
    std::printf("unknown mode\n");
    return 2;
}
