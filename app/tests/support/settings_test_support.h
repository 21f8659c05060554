#pragma once

// Helpers of the settings and maintenance model tests: a temporary settings
// file and a wait that runs the event loop.
#include "time_scale.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <memory>

namespace settingstest {

// A fresh INI file in its own folder.
struct TemporarySettings {
    QTemporaryDir dir;
    std::unique_ptr<QSettings> settings =
        std::make_unique<QSettings>(dir.filePath(QStringLiteral("Glimmerpad.ini")), QSettings::IniFormat);

    // The same file opened anew, as the next run of the program would.
    std::unique_ptr<QSettings> reopened() {
        settings->sync();
        return std::make_unique<QSettings>(dir.filePath(QStringLiteral("Glimmerpad.ini")), QSettings::IniFormat);
    }
};

// Runs the event loop until `done` holds or 10 s (scaled) have passed.
inline bool waitFor(const std::function<bool()>& done) {
    QDeadlineTimer deadline(quillstone::testing::scaled(10000));
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

}  // namespace settingstest
