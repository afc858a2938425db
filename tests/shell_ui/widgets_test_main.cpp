// Test entry for the window tests: the program's application object (with its central
// error handler) on the offscreen platform.
#include "imaging/image_func.h"
#include "shell/ui/application.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    vantorel::shell::ui::setApplicationIdentity();
    vantorel::shell::ui::VantorelApplication app(argc, argv);
    vantorel::imaging::setImageAllocationLimit();
    vantorel::shell::ui::initResources();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
