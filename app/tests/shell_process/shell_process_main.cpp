#include "private_xvfb.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <cstdio>

// The application under test talks to an X server of the test's own, where
// nothing else grabs keys or owns the tray selection.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    glimmerpad::testing::PrivateXvfb xvfb(1920, 1080);
    if (!xvfb.ok()) {
        std::fprintf(stderr, "Xvfb could not be started\n");
        return 1;
    }
    qputenv("DISPLAY", xvfb.display().toUtf8());
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
