// Test entry for the window tests: the program's application object (with its central
// error handler) on the offscreen platform.
#include "imaging/image_func.h"
#include "shell/ui/application.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The build lists the tests to register them; that needs no application, whose start
    // would only add toolkit notes to the build log.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    vantorel::shell::ui::setApplicationIdentity();
    vantorel::shell::ui::VantorelApplication app(argc, argv);
    vantorel::imaging::setPictureMemoryLimits();
    vantorel::shell::ui::initResources();
    return RUN_ALL_TESTS();
}
