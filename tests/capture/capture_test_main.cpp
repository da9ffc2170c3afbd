// Entry of the capture tests: a GUI application on the X display when there is one (the test of
// the screen shows a window there), else offscreen.
#include <QGuiApplication>
#include <QLoggingCategory>

#include <gtest/gtest.h>

#include "grpc_runtime.h"
#include "runtime.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    QGuiApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("LINGORA_TEST_VERBOSE"))
        QLoggingCategory::setFilterRules("lingora.*=false");
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    lingora::GrpcRuntime::shutdown([] { lingora::Runtime::reset(); });
    return rc;
}
