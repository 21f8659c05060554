#pragma once

#include <QColor>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <gtest/gtest.h>
#include <sys/types.h>
#include <vector>
#include <xcb/xcb.h>

#include "window_process.h"

namespace glimmerpad::testing {

// The colour of root pixel (x, y) of the test pattern: unique for every pixel
// of the 3840 × 1080 root.
QRgb patternPixel(int x, int y);

// Makes the test pattern the root window's background.
bool paintRootPattern();

// A window of another process (this program started again as a helper), so
// that it has a PID and a client of its own.
class HelperWindow {
public:
    struct Spec {
        QString title;  // empty: no name property at all
        QString windowClass;
        QRect rect;
        QRgb colour = 0xff3366cc;
        bool overrideRedirect = false;
        // A 32-bit window whose pixels are `colour` with its alpha
        // (premultiplied); override-redirect too where asked.
        bool translucent = false;
    };
    explicit HelperWindow(const Spec& spec);
    HelperWindow(const HelperWindow&) = delete;
    HelperWindow& operator=(const HelperWindow&) = delete;

    bool ok() const { return process_.ok(); }
    pid_t pid() const { return process_.pid(); }
    std::uint32_t window() const { return process_.window(); }

private:
    WindowProcess process_;
};

// Runs the helper when this program was started as one; returns its exit
// status, or -1 when the arguments do not ask for a helper.
int runHelperWindow(int argc, char** argv);

// Fills `size` of a drawable from its origin in one colour (0xRRGGBB), as
// its owner draws, and sends it (over `c`, a connection of the caller).
void fill(xcb_connection_t* c, std::uint32_t drawable, QSize size, std::uint32_t colour);

// Sets a CARDINAL[] property of any window (as its owner would).
bool setCardinals(std::uint32_t window, const char* name, const std::vector<std::uint32_t>& values);

// Runs a command (xdotool …) with the private display; true on exit status 0.
bool runTool(const QStringList& command);
// The xdotool command of `arguments` (separated by single spaces), for runTool().
QStringList xdotool(const QString& arguments);

}  // namespace glimmerpad::testing
