// Test entry: a Qt core application for event-loop work, then GoogleTest.
#include <QCoreApplication>
#include <QLoggingCategory>

#include <gtest/gtest.h>

#include "grpc_runtime.h"
#include "runtime.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("LINGORA_TEST_VERBOSE"))
        QLoggingCategory::setFilterRules("lingora.*=false");
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    lingora::GrpcRuntime::shutdown([] { lingora::Runtime::reset(); });
    return rc;
}
