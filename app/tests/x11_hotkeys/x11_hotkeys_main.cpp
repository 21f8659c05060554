#include "private_xvfb.h"

#include <QApplication>
#include <gtest/gtest.h>

// The hot-key tests grab keys on the root window and press them through
// XTest: they get an X server of their own so that nothing else sees them.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    glimmerpad::testing::PrivateXvfb xvfb(1920, 1080);
    if (!xvfb.ok()) {
        fprintf(stderr, "Xvfb could not be started\n");
        return 1;
    }
    qputenv("DISPLAY", xvfb.display().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
