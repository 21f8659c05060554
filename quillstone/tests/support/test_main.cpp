#include <QImageReader>
#include <QStandardPaths>
#include <gtest/gtest.h>

#ifdef QT_WIDGETS_LIB
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif

// Every test runs inside an application object on the offscreen platform (unless
// a test area asks for a real display) so that QImage, QPainter and fonts behave
// as they do in the application.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("GLIMMERPAD_TEST_DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    TestApplication app(argc, argv);
    QImageReader::setAllocationLimit(1024);
    // Standard locations point into a test folder, never at the user's data.
    QStandardPaths::setTestModeEnabled(true);
    return RUN_ALL_TESTS();
}
