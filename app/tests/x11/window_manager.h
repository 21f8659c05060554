#pragma once

// Waiting helpers for the tests that run openbox on the private server.

#include "server_watch.h"
#include "time_scale.h"
#include "x11_fixtures.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStandardPaths>

namespace glimmerpad::testing {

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
