#pragma once

// openbox on the test's X server (the one in DISPLAY), started steadily: a
// test maps its windows only once openbox serves them, and the next test
// finds the server unmanaged again. With it, the waiting helpers of the tests
// that run it.

#include "server_watch.h"
#include "time_scale.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace glimmerpad::testing {

// openbox on the test's X server for one test. It starts once no window
// manager is left on the server, and is gone with the object: its process
// reaped, and the server no longer managed by it (the selection WM_S0 without
// owner, nobody redirecting the root's windows). Each failure is a test
// failure that says what the server showed.
class WindowManager {
public:
    WindowManager();
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;
    // Waits until it manages the screen: this openbox owns WM_S0 and has
    // framed and shown a window mapped after it started, so that it serves
    // the windows the test maps next.
    ::testing::AssertionResult running();

private:
    QProcess process_;
    std::vector<std::uint32_t> rootProperties_;
};

// No window manager on the test's X server: WM_S0 has no owner and no client
// redirects the root's windows (waited for, through the server's events).
::testing::AssertionResult noWindowManager();

// Handles this process's events until `done` holds (what it looks at changes
// without an event of the server: a future, Qt's focus); false after
// `milliseconds` on the deadline scale, by default the last-resort bound.
// What the server shows is waited for through its events (serverWatch()).
template <class F>
bool waitUntil(F&& done, int milliseconds = 0) {
    const int bound = milliseconds > 0 ? quillstone::testing::scaled(milliseconds) : lastResortMs();
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > bound) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

inline bool openboxAvailable() { return !QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty(); }

}  // namespace glimmerpad::testing
