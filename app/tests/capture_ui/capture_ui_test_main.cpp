// The overlay, service and scrolling-panel tests run offscreen on two virtual
// screens: "A" 1440 × 900 points at scale 2 (primary) and "B" 1920 × 1080 at
// scale 1 to its right.
#include <QApplication>
#include <QImageReader>
#include <QStandardPaths>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

// GoogleTest goes first to take its own flags out of the arguments before Qt parses them.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // A writable array, because mkstemp replaces the X characters in place.
    char path[] = "/tmp/glimmerpad-screens-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) return 1;
    const std::string config =
        R"({"synchronousWindowSystemEvents": true, "windowFrameMargins": false, "screens": [)"
        R"({"name": "A", "x": 0, "y": 0, "width": 1440, "height": 900, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 2},)"
        R"({"name": "B", "x": 1440, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
    const bool written = ::write(fd, config.data(), config.size()) == ssize_t(config.size());
    ::close(fd);
    if (!written) return 1;
    // Must be set before QApplication is constructed, which picks the platform plugin and reads
    // the screens; only after that can the file be removed.
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + path);
    // Declared outside the block so that the application is destroyed before main returns the
    // result.
    int result = 0;
    {
        QApplication app(argc, argv);
        ::unlink(path);
        QStandardPaths::setTestModeEnabled(true);
        // The limit is in megabytes of decoded image.
        QImageReader::setAllocationLimit(1024);
        result = RUN_ALL_TESTS();
    }
    return result;
}
