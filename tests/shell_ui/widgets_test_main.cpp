// Test entry for the window tests: a QApplication on the offscreen platform.
#include "shell/ui/application.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    vantorel::shell::ui::setApplicationIdentity();
    QApplication app(argc, argv);
    vantorel::shell::ui::initResources();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
