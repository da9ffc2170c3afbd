// What the server tests share: a started server and a plain gRPC client that trusts only the
// certificate the server printed.
#pragma once

#include "voxilo_server_fixture.h"

#include <QFile>

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace lingora::test {

inline std::shared_ptr<grpc::Channel> serverChannel(const VoxiloServerFixture& server) {
    QFile cert(server.env(QStringLiteral("LINGORA_TRUSTED_CERT")));
    cert.open(QIODevice::ReadOnly);
    grpc::SslCredentialsOptions tls;
    tls.pem_root_certs = cert.readAll().toStdString();
    grpc::ChannelArguments args;
    args.SetInt(GRPC_ARG_ENABLE_HTTP_PROXY, 0); // loopback only, whatever the environment says
    return grpc::CreateCustomChannel(server.rpcEndpoint().toStdString(), grpc::SslCredentials(tls), args);
}

// Every call in these tests has a deadline, so that a fault cannot hang a test.
inline std::unique_ptr<grpc::ClientContext> callContext(int timeoutMs = 5000) {
    auto context = std::make_unique<grpc::ClientContext>();
    context->set_deadline(std::chrono::system_clock::now() + std::chrono::milliseconds(timeoutMs));
    return context;
}

// A fresh server per test, with a channel to it.
class ServerTest : public ::testing::Test {
  protected:
    void SetUp() override { startServer(); }

    void startServer(const QStringList& arguments = {}) {
        ASSERT_TRUE(server.start(arguments)) << server.lastError().toStdString();
        channel = serverChannel(server);
    }

    VoxiloServerFixture server;
    std::shared_ptr<grpc::Channel> channel;
};

} // namespace lingora::test
