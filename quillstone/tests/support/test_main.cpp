#include <QGuiApplication>
#include <QImageReader>
#include <gtest/gtest.h>

// Every core test runs inside a GUI application on the offscreen platform so
// that QImage, QPainter and fonts behave as they do in the application.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    QImageReader::setAllocationLimit(1024);
    return RUN_ALL_TESTS();
}
