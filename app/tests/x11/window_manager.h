#pragma once

// openbox on the private server for one test; gone with the object.

#include "time_scale.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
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

struct WindowManager {
    QProcess process;
    static bool available() { return !QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty(); }
    WindowManager() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromLocal8Bit(qgetenv("DISPLAY")));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    }
    ~WindowManager() {
        process.terminate();
        if (!process.waitForFinished(quillstone::testing::scaled(5000))) process.kill();
        process.waitForFinished(quillstone::testing::scaled(5000));
    }
    bool running() {
        return waitUntil([] {
            QProcess xprop;
            xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
            xprop.waitForFinished(quillstone::testing::scaled(5000));
            return QString::fromUtf8(xprop.readAllStandardOutput()).contains(QStringLiteral("window id"));
        }, 20000);
    }
};

}  // namespace glimmerpad::testing
