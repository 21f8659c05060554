#pragma once

// Waiting helpers for the tests that run openbox on the private server.

#include "time_scale.h"
#include "x11_fixtures.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStandardPaths>

namespace glimmerpad::testing {

template <class F>
bool waitUntil(F&& done, int milliseconds = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > quillstone::testing::scaled(milliseconds)) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

inline bool openboxAvailable() { return !QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty(); }

}  // namespace glimmerpad::testing
