// Screen-test entry: a GUI application on the offscreen platform with software rendering
// (LINGORA_TEST_ON_DISPLAY=1 keeps the platform of the environment, to watch a test under Xvfb).
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQuickStyle>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include "grpc_runtime.h"
#include "runtime.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("LINGORA_TEST_ON_DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    if (qEnvironmentVariableIsEmpty("LINGORA_TEST_VERBOSE"))
        QLoggingCategory::setFilterRules("lingora.*=false");
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    lingora::GrpcRuntime::shutdown([] { lingora::Runtime::reset(); });
    return rc;
}
