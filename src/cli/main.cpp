// lingora-cli: headless front end to the application library.
#include "allocator_tuning.h"
#include "commands.h"

#include "grpc_runtime.h"
#include "real_quic_path.h"
#include "runtime.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <cstdio>
#include <functional>
#include <map>

namespace {

// Adjacent literals join into one text. fputs adds no line break, so the last line carries its
// own. The text is printed through fputs or as a %s argument, so a percent sign in it would not be
// read as a format.
const char* usage =
    "usage: lingora-cli <command> [arguments]\n"
    "       lingora-cli --help | --version\n"
    "  info [--connect]     run start-up (and the first-connection work) and print the global\n"
    "                       configuration as JSON\n"
    "  settings             print every stored setting as JSON\n"
    "  frame [--quic]       raw PCM16 mono on stdin -> audio frames on stdout\n"
    "  unframe              audio frames on stdin -> decoded PCM16 on stdout\n"
    "  rpc <method> [k=v]   run one service call as the application does, print the answer as JSON\n"
    "  lines [--quic]       measure the current recognition lines\n"
    "  ip                   look up the public IP address\n"
    "  remote-config        fetch the remote RPC endpoint list\n"
    "  login [--timeout S]  sign in by QR code (confirm the printed payload on the server)\n"
    "  notes list|show ID|delete ID|add TITLE [TRANSCRIPT.json] [RECORDING.pcm]\n"
    "  notes export ID --format docx|txt|srt|wav OUT\n"
    "  pcm2wav IN.pcm OUT.wav\n"
    "  stream --input FILE.wav [--realtime] [--mode tcp|quic] [--line host:port]\n"
    "  transcribe [--input FILE.wav [--fast] | --mic | --system] [--note ID] [--duration S]\n"
    "             [--no-translate] [--to LANG] [--mode tcp|quic]\n"
    "                                a whole session: prints sections and translations as JSON\n"
    "                                lines, saves the note (also on Ctrl-C) and prints its id\n"
    "  ocr IMAGE [--to LANG]  the text lines of a picture with their boxes and translations (one\n"
    "                       call, the saved engine, zh-cn unless --to) as JSON\n";

} // namespace

int main(int argc, char** argv) {
    lingora::applyAllocatorTuning(argv); // a session can run for hours
    // Created before the gRPC scope and therefore destroyed after it: Runtime::reset() runs while
    // the application object still exists.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lingora-cli"));
    // Before the process ends: every call cancelled, every channel released, gRPC's threads joined.
    lingora::GrpcRuntime::Scope grpc([] { lingora::Runtime::reset(); });
    lingora::installQuicLibrary(); // initialised by start-up, like the application's
    // Diagnostics go to stderr only when asked for; stdout carries the command's output.
    if (qEnvironmentVariableIsEmpty("LINGORA_VERBOSE"))
        QLoggingCategory::setFilterRules(QStringLiteral("lingora.*=false"));

    // Drops the program name, so the first entry is the command or a general option.
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args.first() == QLatin1String("--help") || args.first() == QLatin1String("help")) {
        // No arguments at all is a usage error: the text goes to stderr with code 2. Help that was
        // asked for goes to stdout with code 0, so it can be piped.
        std::fputs(usage, args.isEmpty() ? stderr : stdout);
        return args.isEmpty() ? 2 : 0;
    }
    if (args.first() == QLatin1String("--version")) {
        std::printf("lingora-cli %s\n", LINGORA_VERSION);
        return 0;
    }
    // takeFirst also removes the name, so a command sees only what follows it: "frame --quic"
    // calls frame with ["--quic"].
    const QString command = args.takeFirst();
    // A new command needs an entry here, a declaration in commands.h and a line in usage; the
    // compiler checks that the function is declared, but not that the help text matches.
    const std::map<QString, std::function<int(const QStringList&)>> commands = {
        {QStringLiteral("info"), lingora::cli::info},
        {QStringLiteral("settings"), lingora::cli::settings},
        {QStringLiteral("frame"), lingora::cli::frame},
        {QStringLiteral("unframe"), lingora::cli::unframe},
        {QStringLiteral("rpc"), lingora::cli::rpc},
        {QStringLiteral("lines"), lingora::cli::lines},
        {QStringLiteral("ip"), lingora::cli::ip},
        {QStringLiteral("remote-config"), lingora::cli::remoteConfig},
        {QStringLiteral("login"), lingora::cli::login},
        {QStringLiteral("notes"), lingora::cli::notes},
        {QStringLiteral("pcm2wav"), lingora::cli::pcm2wav},
        {QStringLiteral("stream"), lingora::cli::stream},
        {QStringLiteral("transcribe"), lingora::cli::transcribe},
        {QStringLiteral("ocr"), lingora::cli::ocr},
    };
    // find is used rather than operator[], which would add an empty function for an unknown name;
    // calling that throws std::bad_function_call.
    const auto it = commands.find(command);
    if (it == commands.end()) {
        // qPrintable points into a temporary that lives to the end of this statement, long enough
        // for the call.
        std::fprintf(stderr, "lingora-cli: unknown command '%s'\n%s", qPrintable(command), usage);
        return 2;
    }
    // The command's result becomes the exit code once the locals are destroyed, the gRPC scope
    // first and app after it. A command should therefore return its code and not call exit, which
    // would skip both destructors.
    return it->second(args);
}
