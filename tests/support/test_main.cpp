// Test entry: a Qt core application for event-loop work, then GoogleTest.
#include <QCoreApplication>
#include <QLoggingCategory>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("LINGORA_TEST_VERBOSE")) QLoggingCategory::setFilterRules("lingora.*=false");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
