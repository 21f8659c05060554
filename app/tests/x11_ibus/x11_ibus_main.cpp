#include "ibus_session.h"
#include "private_xvfb.h"

#include <QApplication>
#include <gtest/gtest.h>

// Korean input through ibus-hangul needs an X server, a session bus and the
// daemon: all private to this program so that nothing else is disturbed.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) {
        QCoreApplication app(argc, argv);
        return RUN_ALL_TESTS();
    }
    glimmerpad::testing::PrivateXvfb xvfb(1280, 800);
    if (!xvfb.ok()) {
        fprintf(stderr, "Xvfb could not be started\n");
        return 1;
    }
    qputenv("DISPLAY", xvfb.display().toUtf8());
    qputenv("QT_QPA_PLATFORM", "xcb");
    IbusSession ibus;
    if (!ibus.ok()) {
        fprintf(stderr, "ibus: %s\n", qPrintable(ibus.failure()));
        return 1;
    }
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
