#include "ibus_desktop.h"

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
    IbusDesktop desktop(1280, 800);
    if (!desktop.ok()) {
        fprintf(stderr, "%s\n", qPrintable(desktop.failure()));
        return 1;
    }
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
