// voxilo-server: the reference server that speaks every protocol the Lingora client uses.
#include "account_command.h"
#include "command_line.h"
#include "confirm_command.h"
#include "server_app.h"

#include <QCoreApplication>

#include <grpc/grpc.h>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("voxilo-server"));
    using namespace lingora::server;
    QString error;
    const auto command = parseCommandLine(QCoreApplication::arguments(), &error);
    if (!command) {
        std::fprintf(stderr, "voxilo-server: %s\n%s", qPrintable(error), qPrintable(usageText()));
        return 2;
    }
    switch (command->kind) {
    case CommandLine::Kind::Help:
        std::fputs(qPrintable(usageText()), stdout);
        return 0;
    case CommandLine::Kind::Version:
        std::printf("voxilo-server %s\n", LINGORA_VERSION);
        return 0;
    case CommandLine::Kind::Confirm:
        return runConfirm(command->confirm);
    case CommandLine::Kind::Account:
        return runAccountAdd(command->account);
    case CommandLine::Kind::Serve: {
        // Our own library reference, released only once the server is gone: the blocking shutdown
        // then joins gRPC's threads before the process ends.
        grpc_init();
        const int rc = runServer(command->serve);
        grpc_shutdown_blocking();
        return rc;
    }
    }
    return 2;
}
