// The X11 tests run against a private Xvfb of their own, 3840 × 1080 split
// into two RandR monitors of 1920 × 1080, so that they never depend on (or
// disturb) whatever display the caller has.
#include "slow_painting_window.h"
#include "x11_fixtures.h"
#include "x11_test_server.h"

#include <QApplication>
#include <QImageReader>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>

namespace glimmerpad::testing {

namespace {
PrivateXvfb* server = nullptr;
}

PrivateXvfb& x11Server() { return *server; }

}  // namespace glimmerpad::testing

int main(int argc, char** argv) {
    if (const int helper = glimmerpad::testing::runHelperWindow(argc, argv); helper >= 0) return helper;
    if (const int slow = glimmerpad::testing::runSlowPaintingWindow(argc, argv); slow >= 0) return slow;
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();

    auto xvfb = std::make_unique<glimmerpad::testing::PrivateXvfb>(3840, 1080);
    if (!xvfb->ok() ||
        !xvfb->setMonitors({{QStringLiteral("LEFT"), QRect(0, 0, 1920, 1080), true}, {QStringLiteral("RIGHT"), QRect(1920, 0, 1920, 1080)}})) {
        std::fprintf(stderr, "could not start a private Xvfb with two monitors (display \"%s\")\n", qPrintable(xvfb->display()));
        return 1;
    }
    glimmerpad::testing::server = xvfb.get();
    qputenv("DISPLAY", xvfb->display().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("XDG_SESSION_TYPE");
    int result = 0;
    {
        QApplication app(argc, argv);
        QImageReader::setAllocationLimit(1024);
        result = RUN_ALL_TESTS();
    }
    return result;
}
