// Test entry: a QGuiApplication on the offscreen platform so fonts and painting work (a
// QApplication for the widget tests).
#ifdef VANTOREL_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif
#include "imaging/image_func.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The build lists the tests to register them; that needs no application, whose start
    // would only add toolkit notes to the build log.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    TestApplication app(argc, argv);
    vantorel::imaging::setPictureMemoryLimits();
    return RUN_ALL_TESTS();
}
